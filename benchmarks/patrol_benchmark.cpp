// The patrol in the simulated robot, in one process: the watch loop on its
// own thread and the behaviours called as the flags ask, as the patrol
// program does, for twenty simulated minutes of leg 1 with its photo stops.
// Outside commands are left out (the sim is told not to run them), so what
// is timed is the simulation: the devices, the clock and the hand-overs
// between the two threads.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "programs/patrol/dispatch.h"
#include "sensing/human.h"
#include "sensing/uss.h"

namespace {

constexpr double kPatrolSeconds = 1200;

void *watch_loop(void *) { sensor(); }

void patrol_in_the_sim(benchmark::State &state) {
  // The patrol's console lines are not what is measured.
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  std::uint64_t turns = 0;
  sim::run_outside_commands(false);
  for (auto _ : state) {
    sim::reset();
    sim::board::set_channel(6, 0, 0, 1000);
    sim::board::set_batt(780);
    sim::rangers::set_distance(sim::rangers::kRight, 100);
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
      for (;;) {
        patrol_next_behaviour(battery_limit{});
      }
    } catch (const sim::deadline_reached &) {
    }
    turns += sim::turns();
    sim::reset();
  }
  std::fflush(stdout);
  dup2(console, STDOUT_FILENO);
  close(console);
  close(null);
  state.counters["simulated_s_per_s"] =
      benchmark::Counter(kPatrolSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["turns_per_simulated_s"] =
      static_cast<double>(turns) / (kPatrolSeconds * static_cast<double>(state.iterations()));
}

BENCHMARK(patrol_in_the_sim)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
