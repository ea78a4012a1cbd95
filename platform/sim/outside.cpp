// Outside commands (the notices, the photograph) in the simulated robot: the
// recorder's layer hands each system() here, and the room sees each command
// line (a photograph marks a photo stop) before the shell runs it, or, where
// a benchmark says so, instead of running it. Programs run without a shell
// (outside_run) are seen and run the same way.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/outside_run.h"
#include "platform/seam/backend.h"
#include "platform/spawn/spawn.h"
#include "platform/sim/sim.h"
#include "platform/sim/world/world.h"

extern "C" int __real_system(const char *command);

namespace {
bool run_them = true;

// A photograph command taken as done leaves a picture, as the camera would:
// the programs check that one was written.
void stand_in_for(const char *command) {
  const std::string line = command;
  if (line.rfind("fswebcam ", 0) != 0) {
    return;
  }
  const std::string file = line.substr(line.find_last_of(' ') + 1);
  if (std::FILE *f = std::fopen(file.c_str(), "w")) {
    std::fputs("sim: a photograph taken as done (ROBOT_SIM_OUTSIDE=off)\n", f);
    std::fclose(f);
  }
}
}  // namespace

namespace sim {
void run_outside_commands(bool run) { run_them = run; }
}  // namespace sim

extern "C" int robot_backend_system(const char *command) {
  sim::world::note_outside_command(command);
  if (!run_them && command != nullptr) {
    stand_in_for(command);
    return 0;
  }
  return __real_system(command);
}

extern "C" int outside_run(const char *const argv[]) {
  std::string line;
  for (const char *const *arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    line += (line.empty() ? "" : " ") + std::string(*arg);
  }
  sim::world::note_outside_command(line.c_str());
  return !run_them && argv != nullptr && argv[0] != nullptr ? 0 : platform_spawn::spawn_and_wait(argv);
}
