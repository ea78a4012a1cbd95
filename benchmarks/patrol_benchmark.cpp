// The patrol in the simulated robot, in one process: the watch loop on its
// own thread and the behaviours called as the flags ask, as the patrol
// program does, for twenty simulated minutes (or until the course ends):
// once with the devices alone (leg 1 and its photo stops for ever), once in
// the 4 x 4 m room (ray casting, the pose, the presence sensors).
// Outside commands are left out (the sim is told not to run them), so what
// is timed is the simulation: the devices, the clock and the hand-overs
// between the two threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/sim/world/map.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"
#include "programs/patrol/dispatch.h"
#include "sensing/human.h"
#include "sensing/uss.h"

namespace {

constexpr double kPatrolSeconds = 1200;

void *watch_loop(void *) { sensor(); }

// The set-up of one run: bare devices, or the 4 x 4 m room.
using set_up = void (*)();

void bare_devices() { sim::rangers::set_distance(sim::rangers::kRight, 100); }

void small_room() {
  sim::world::occupancy_map map;
  const std::string error = sim::world::load_map(ROBOT_ROOMS "/room4x4.yaml", &map);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  sim::world::use_map(map);
  sim::world::start({110, 30, 90});
}

void patrol(benchmark::State &state, set_up room) {
  // The patrol's console lines are not what is measured.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  std::uint64_t turns = 0;
  double simulated_s = 0;
  sim::run_outside_commands(false);
  for (auto _ : state) {
    sim::reset();
    sim::board::set_channel(6, 0, 0, 1000);
    sim::board::set_batt(780);
    room();
    human_init();
    uss_init();
    arduino_open();
    quit_flag = 0;
    run_way = 0;
    run_init();
    security_flag = 1;
    piThreadCreate(watch_loop);
    sim::set_deadline_us(sim::seconds(kPatrolSeconds));
    try {
      // Up to the deadline, or to the end of the course, whichever comes first.
      while (quit_flag == 0) {
        patrol_next_behaviour(battery_limit{});
      }
    } catch (const sim::deadline_reached &) {
    }
    simulated_s += static_cast<double>(sim::now_us()) / 1e6;
    turns += sim::turns();
    sim::reset();
  }
  std::fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
  close(null);
  state.counters["simulated_s_per_s"] = benchmark::Counter(simulated_s, benchmark::Counter::kIsRate);
  state.counters["turns_per_simulated_s"] = static_cast<double>(turns) / simulated_s;
}

void patrol_in_the_sim(benchmark::State &state) { patrol(state, bare_devices); }
void patrol_in_the_small_room(benchmark::State &state) { patrol(state, small_room); }

BENCHMARK(patrol_in_the_sim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(patrol_in_the_small_room)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
