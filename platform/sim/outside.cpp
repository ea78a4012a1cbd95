// Outside commands (the notices, the photograph) in the simulated robot: the
// programs and tests built for the sim are linked with -Wl,--wrap=system, so
// the room sees each command line (a photograph marks a photo stop) before
// the shell runs it, or, where a benchmark says so, instead of running it.
#include <cstdio>
#include <cstdlib>

#include "platform/record/record.h"
#include "platform/sim/sim.h"
#include "platform/sim/world/world.h"

extern "C" int __real_system(const char *command);

namespace {
bool run_them = true;
}  // namespace

namespace sim {
void run_outside_commands(bool run) { run_them = run; }
}  // namespace sim

extern "C" int __wrap_system(const char *command) {
  sim::world::note_outside_command(command);
  const bool recording = robot_record::on();
  if (recording) {
    std::fflush(stdout);  // its console lines before the command's
  }
  const int result = !run_them && command != nullptr ? 0 : __real_system(command);
  if (recording) {
    robot_record::note("system", nlohmann::json::array({command != nullptr ? nlohmann::json(command) : nullptr}),
                       result);
  }
  return result;
}
