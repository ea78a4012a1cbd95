// The patrol in the simulated robot, in one process per run: the watch loop
// on its own thread and the behaviours called as the flags ask, as the
// patrol program does, with its failsafes at the link: once with the devices
// alone for ten simulated minutes (leg 1 and its photo stops for ever, the
// front reading changing as if the robot drove), once on the bundled floor
// to the end of its course (ray casting, the pose, the presence sensors).
// Outside commands are left out (the sim is told not to run them), so what
// is timed is the simulation: the devices, the clock, the hand-overs between
// the two threads and the failsafes' bookkeeping. A run ends the process, as
// a patrol does, so each runs in a child of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/room/map.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"
#include "programs/patrol/dispatch.h"
#include "sensing/human.h"
#include "sensing/uss.h"

namespace {

constexpr double kBareDevicesSeconds = 600;

void *watch_loop(void *) { sensor(); }

// The set-up of one run: bare devices, or the floor.
using set_up = void (*)();

void bare_devices() {
  sim::rangers::set_distance(sim::rangers::kRight, 100);
  for (int t = 0; t < kBareDevicesSeconds; t += 4) {
    sim::at_us(sim::seconds(t), [t] { sim::rangers::set_distance(sim::rangers::kFront, t % 8 == 0 ? 250 : 240); });
  }
  sim::set_deadline_us(sim::seconds(kBareDevicesSeconds));
}

void floor_course() {
  sim::world::occupancy_map map;
  const std::string error = sim::world::load_map(ROBOT_ROOMS "/floor.yaml", &map);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  sim::world::use_map(map);
  sim::world::start({150, 60, 90});
}

struct figures {
  double simulated_s = 0;
  double turns = 0;
};

int figures_fd = -1;

void send_figures() {
  const figures f{static_cast<double>(sim::now_us()) / 1e6, static_cast<double>(sim::turns())};
  if (write(figures_fd, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) {
    _exit(3);
  }
}

[[noreturn]] void patrol_in_this_process(set_up room) {
  const int null = open("/dev/null", O_WRONLY);  // the patrol's lines are not what is measured
  dup2(null, STDOUT_FILENO);
  std::atexit(send_figures);
  sim::run_outside_commands(false);
  sim::reset();
  sim::board::set_channel(6, 0, 0, 1000);
  sim::board::set_batt(780);
  room();
  human_init();
  uss_init();
  arduino_open();
  run_init();
  security_flag = 1;
  piThreadCreate(watch_loop);
  try {
    // Until the patrol ends (the process with it), or the deadline.
    for (;;) {
      patrol_next_behaviour(battery_limit{});
    }
  } catch (const sim::deadline_reached &) {
  }
  std::exit(0);
}

figures one_patrol(set_up room) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    figures_fd = pipe_fds[1];
    patrol_in_this_process(room);
  }
  close(pipe_fds[1]);
  figures f;
  const bool read_whole = read(pipe_fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!read_whole) {
    std::fprintf(stderr, "patrol_benchmark: a run ended without its figures\n");
    std::exit(1);
  }
  return f;
}

void patrol(benchmark::State &state, set_up room) {
  double turns = 0;
  double simulated_s = 0;
  for (auto _ : state) {
    const figures f = one_patrol(room);
    simulated_s += f.simulated_s;
    turns += f.turns;
  }
  state.counters["simulated_s_per_s"] = benchmark::Counter(simulated_s, benchmark::Counter::kIsRate);
  state.counters["turns_per_simulated_s"] = turns / simulated_s;
  state.counters["simulated_s_per_run"] = simulated_s / static_cast<double>(state.iterations());
}

void patrol_in_the_sim(benchmark::State &state) { patrol(state, bare_devices); }
void patrol_on_the_floor(benchmark::State &state) { patrol(state, floor_course); }

BENCHMARK(patrol_in_the_sim)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(patrol_on_the_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
