// Outside commands (the notices, the photograph) in the simulated robot: the
// recorder's layer hands each system() here, and the room sees each command
// line (a photograph marks a photo stop) before the shell runs it, or, where
// a benchmark says so, instead of running it. Programs run without a shell
// (outside_run) are seen and run the same way.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/outside_run.h"
#include "platform/record/backend.h"
#include "platform/spawn/spawn.h"
#include "platform/sim/sim.h"
#include "platform/sim/world/world.h"

extern "C" int __real_system(const char *command);

namespace {
bool run_them = true;
}  // namespace

namespace sim {
void run_outside_commands(bool run) { run_them = run; }
}  // namespace sim

extern "C" int robot_backend_system(const char *command) {
  sim::world::note_outside_command(command);
  return !run_them && command != nullptr ? 0 : __real_system(command);
}

extern "C" int outside_run(const char *const argv[]) {
  std::string line;
  for (const char *const *arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    line += (line.empty() ? "" : " ") + std::string(*arg);
  }
  sim::world::note_outside_command(line.c_str());
  return !run_them && argv != nullptr && argv[0] != nullptr ? 0 : platform_spawn::spawn_and_wait(argv);
}
