// Start-up of the simulated robot: reset, and the scenario and trace files
// named by the environment, read once at the first call of the seam.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/board.h"
#include "platform/sim/clock.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/room/number_words.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/sim/threads.h"
#include "platform/sim/world/world.h"

// The backend's name in records, and the simulated time each entry gets.
extern "C" const char *robot_backend_name() { return "sim"; }
extern "C" std::int64_t robot_sim_time_us() { return sim::now_us(); }

namespace sim {

void reset() {
  detail::reset_threads();
  detail::reset_clock();
  board::reset();
  rangers::reset();
  pins::reset();
  world::reset();
}

namespace detail {
namespace {

bool a_program = false;

// The simulator's own complaints go to standard error (the robot's programs
// never write there) and end the run before anything happens.
[[noreturn]] void refuse(const std::string &message) {
  std::fprintf(stderr, "sim: %s\n", message.c_str());
  std::exit(2);
}

}  // namespace

void this_is_a_program() { a_program = true; }

namespace {

// A shell word for a value: as it is when it holds nothing a shell reads,
// else in single quotes.
std::string shell_word(const std::string &value) {
  const bool plain = !value.empty() && value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789-_./=:,+%@") == std::string::npos;
  if (plain) {
    return value;
  }
  std::string quoted = "'";
  for (const char c : value) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

}  // namespace

void say_how_to_run_again() {
  static std::atomic<bool> said{false};
  if (!a_program || said.exchange(true)) {
    return;
  }
  // What chooses the run: the seed and the scenario, and the settings the
  // patrol reads (the trace, the picture and the record only watch it).
  std::string line = "ROBOT_SIM_SEED=" + std::to_string(seed());
  for (const char *name : {"ROBOT_SIM_STRETCH", "ROBOT_SIM_SCENARIO", "ROBOT_BATTERY_LOW", "ROBOT_PATROL_LIMIT"}) {
    if (const char *value = std::getenv(name)) {
      line += std::string(" ") + name + "=" + shell_word(value);
    }
  }
  line += " " + shell_word(program_invocation_name);
  std::fflush(stdout);
  std::fprintf(stderr, "%s  # sim: this run again; schedule digest %016llx\n", line.c_str(),
               static_cast<unsigned long long>(schedule_digest()));
}

void ensure_started() {
  static bool started = false;
  if (started) {
    return;
  }
  started = true;
  set_seed_from_environment();
  // Outside commands seen (a photograph still marks a photo stop) but not
  // run, each taken as done: for tools that run many patrols, where starting
  // the commands' processes costs more than the patrol itself.
  if (const char *outside = std::getenv("ROBOT_SIM_OUTSIDE")) {
    if (std::strcmp(outside, "off") != 0) {
      refuse(std::string("ROBOT_SIM_OUTSIDE is ") + scenario::quoted(outside) +
             ", expected \"off\" (outside commands seen, not run), or unset");
    }
    run_outside_commands(false);
  }
  if (const char *trace_path = std::getenv("ROBOT_SIM_TRACE")) {
    if (!set_trace_file(trace_path)) {
      refuse(std::string("cannot write the trace file ") + trace_path + ": " + std::strerror(errno));
    }
  }
  const char *scenario = std::getenv("ROBOT_SIM_SCENARIO");
  bool has_end = false;
  if (scenario != nullptr) {
    const std::string error = load_scenario(scenario, &has_end);
    if (!error.empty()) {
      refuse(error);
    }
  }
  if (!has_end && (scenario != nullptr || a_program)) {
    set_default_end_us(kDefaultEndUs);
    std::fprintf(stderr, "sim: %s: the run ends at %lld s of simulated time\n",
                 scenario != nullptr ? (std::string(scenario) + " has no end line").c_str()
                                     : "no scenario (ROBOT_SIM_SCENARIO)",
                 static_cast<long long>(kDefaultEndUs / 1000000));
  }
  if (a_program) {
    std::atexit(say_how_to_run_again);
  }
  if (scenario != nullptr) {
    sleep_for_us(0);  // what is scheduled for time 0 holds from the start
  }
}

}  // namespace detail
}  // namespace sim
