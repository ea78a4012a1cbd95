// The patrol linked into the batch tools, run in a child forked from the
// tool: no exec, no loader, and the room's map read once in the parent. The
// parent starts no patrol itself, so each child begins with the simulated
// program's state (flags, devices, clock) as fresh as a new process has it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/prctl.h>

#include "platform/sim/batch/patrol_runs.h"
#include "platform/sim/start.h"

// The patrol program's main, compiled under this name for the batch tools.
int robot_patrol_main();

namespace sim::batch {

void keep_maps_of(const std::filesystem::path &scenario) {
  std::ifstream in(scenario);
  for (std::string line; std::getline(in, line);) {
    std::istringstream split(line.substr(0, line.find('#')));
    std::string time;
    std::string what;
    std::string path;
    std::string more;
    // Only a whole path names the same file in every run's folder.
    if (split >> time >> what >> path && what == "map" && !(split >> more) && path.front() == '/') {
      sim::detail::keep_map(path);
    }
  }
}

namespace {

// As a program started in the child would have them: a signal the tool
// catches (the finder removes its picture's part on SIGTERM) is back to its
// default, an ignored one stays ignored, the mask is kept.
void signals_as_exec_leaves_them() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO ? now.sa_sigaction != nullptr
                                                                              : now.sa_handler != SIG_DFL &&
                                                                                    now.sa_handler != SIG_IGN)) {
      std::signal(signal, SIG_DFL);
    }
  }
}

}  // namespace

[[noreturn]] void run_linked_patrol(const std::string &patrol) {
  signals_as_exec_leaves_them();
  // The line that says how to run a run again names the patrol program, as
  // it does when that program is started.
  static std::string name;
  name = patrol;
  program_invocation_name = name.data();
  const std::size_t slash = name.rfind('/');
  program_invocation_short_name = name.data() + (slash == std::string::npos ? 0 : slash + 1);
  prctl(PR_SET_NAME, program_invocation_short_name);  // in ps and top, as the program would be
  sim::detail::this_is_a_program();
  std::exit(robot_patrol_main());
}

}  // namespace sim::batch
