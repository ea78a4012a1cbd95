// Outside commands (the notices, the photograph) in the simulated robot: the
// programs and tests built for the sim are linked with -Wl,--wrap=system, so
// the room sees each command line (a photograph marks a photo stop) before
// the shell runs it, or, where a benchmark says so, instead of running it.
#include <cstdlib>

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
  if (!run_them && command != nullptr) {
    return 0;
  }
  return __real_system(command);
}
