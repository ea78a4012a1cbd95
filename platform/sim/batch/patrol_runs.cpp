/*
 * Runs patrols as child processes, each in a folder of its own, and turns what they leave there
 * into outcomes. A folder is laid out with its scenario, a child is forked with its environment
 * and output pointed into that folder, and once the child has ended its output and trace are read
 * back. Parent and child exchange nothing but those files and the exit status, so a folder must be
 * laid out before its run starts and collected only after the run has ended.
 */
#include "platform/sim/batch/patrol_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim::batch {

namespace fs = std::filesystem;

std::string cause_of(const std::string &ending) {
  const std::size_t at = ending.find(" (");
  // The rfind at position 0 is a prefix test, so an ending such as "(exit status 3)" comes back
  // whole.
  return ending.rfind("patrol ended: ", 0) == 0 && at != std::string::npos ? ending.substr(0, at) : ending;
}

fs::path make_batch_folder(const char *tool) {
  // Below TMPDIR when it is set, as other programs make their scratch files.
  const char *tmpdir = std::getenv("TMPDIR");
  // The path has to be whole, because start_run uses paths below it after the child has changed
  // folder.
  std::string name = std::string(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") + "/robot-batch-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    std::perror((std::string(tool) + ": mkdtemp " + name).c_str());
    std::exit(1);
  }
  return name;
}

fs::path lay_out_run(const fs::path &batch, int run, std::uint64_t seed, const std::string &scenario) {
  // The run number keeps two runs with the same seed apart.
  const fs::path root = batch / ("run-" + std::to_string(run) + "-seed-" + std::to_string(seed));
  fs::create_directories(root / "work" / "img");
  // The stand-ins of the outside commands, where the sim runs them.
  if (std::getenv("ROBOT_SIM_OUTSIDE") == nullptr) {
    fs::create_directories(root / "slackbot");
    fs::create_directories(root / "bin");
    for (const char *outside : {"python", "fswebcam"}) {
      // This throws when the link already exists, so a run's folder can be laid out only once.
      fs::create_symlink("/bin/true", root / "bin" / outside);
    }
  }
  std::ofstream(root / "scenario") << scenario;
  return root;
}

bool patrol_linked_in(const std::string &patrol) {
  std::error_code ignored;
  // The comparison of files also catches another spelling of the path or a link to it; a missing
  // file counts as not linked in instead of throwing.
  return patrol == ROBOT_LINKED_PATROL || fs::equivalent(patrol, ROBOT_LINKED_PATROL, ignored);
}

pid_t start_run(const std::string &patrol, const fs::path &root, std::uint64_t seed, const std::string &picture) {
  const bool linked = patrol_linked_in(patrol);
  if (linked) {
    keep_maps_of(root / "scenario");
  }
  std::fflush(nullptr);  // nothing of the tool's own output goes out twice
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  if (chdir((root / "work").c_str()) != 0) {
    // Not exit, which would run the tool's own atexit work in the child.
    _exit(126);
  }
  // The run's bin comes first, so its python and fswebcam are found before the machine's.
  const std::string path = (root / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
  setenv("ROBOT_SIM_SCENARIO", (root / "scenario").c_str(), 1);
  setenv("ROBOT_SIM_TRACE", (root / "trace").c_str(), 1);
  setenv("ROBOT_SIM_SEED", std::to_string(seed).c_str(), 1);
  if (picture.empty()) {
    // Otherwise a picture path in the tool's own environment would reach the run.
    unsetenv("ROBOT_SIM_PICTURE");
  } else {
    setenv("ROBOT_SIM_PICTURE", picture.c_str(), 1);
  }
  unsetenv("ROBOT_RECORD");  // runs side by side would write over one record
  const int out = open((root / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  for (const int fd : {out, null}) {
    // If the tool was started with a standard stream closed, open may have returned 0, 1 or 2,
    // which must stay open.
    if (fd > STDERR_FILENO) {
      close(fd);
    }
  }
  if (linked) {
    run_linked_patrol(patrol);
  }
  // Reached only for a program that is not linked in, as run_linked_patrol does not return. A
  // relative path is looked up from the run's work folder.
  execl(patrol.c_str(), patrol.c_str(), static_cast<char *>(nullptr));
  _exit(127);
}

long default_jobs() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  // When the processors can't be read it counts one, which gives 2 jobs; with 4 usable it gives 8.
  const long processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  return 2 * std::max(1L, processors);
}

void run_side_by_side(long count, long jobs, const std::function<pid_t(long)> &start,
                      const std::function<void(long, int)> &finished) {
  std::map<pid_t, long> running;
  long next = 0;
  while (next < count || !running.empty()) {
    while (next < count && static_cast<long>(running.size()) < jobs) {
      running[start(next)] = next;
      ++next;
    }
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) {
      break;
    }
    const auto it = running.find(pid);
    if (it == running.end()) {
      // wait reaps any child of the tool, so one that was not started here is passed over.
      continue;
    }
    const long run = it->second;
    running.erase(it);
    finished(run, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}

// The text may stand anywhere in the line. A file that can't be opened gives an empty string, as
// does one with no match.
std::string last_line_of(const fs::path &file, const std::string &starting) {
  std::ifstream in(file);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (starting.empty() || line.find(starting) != std::string::npos) {
      last = line;
    }
  }
  return last;
}

outcome collect(const fs::path &root, int run, std::uint64_t seed, int status, bool keep) {
  outcome o;
  o.run = run;
  o.seed = seed;
  o.status = status;
  // A run that did not exit did not end as a patrol ends, whatever its last
  // line says (a crash on the way out, after "patrol ended").
  o.ending = status < 0 ? "" : last_line_of(root / "out", "patrol ended");
  if (o.ending.empty()) {
    // The scenario's end stops a patrol with status 0; anything else (the
    // sim refusing the scenario, a deadlock, a crash) says how it ended.
    o.ending = patrol_ran(status) ? "(still patrolling at the scenario's end)"
               : status < 0 ? "(ended by a signal)"
                            : "(exit status " + std::to_string(status) + ")";
  }
  const std::string summary = last_line_of(root / "trace", " summary ");
  const std::size_t at = summary.find("summary ");
  o.summary = at != std::string::npos ? summary.substr(at + 8)
              : !patrol_ran(status)   ? last_line_of(root / "out")  // the program's or the sim's last word
                                      : "(no summary)";
  // The comma and spaces make the name match whole: in ", bumps 3" the number starts 5 + 3 = 8
  // characters on. A figure the summary lacks stays -1.
  const auto figure = [&o](const std::string &name, int *value) {
    const std::size_t at = o.summary.find(", " + name + " ");
    if (at != std::string::npos) {
      *value = std::atoi(o.summary.c_str() + at + name.size() + 3);
    }
  };
  figure("bumps", &o.bumps);
  figure("holds", &o.holds);
  figure("shortened", &o.shortened);
  const std::size_t c = o.summary.find("closest approach ");
  if (c != std::string::npos) {
    // 17 is the length of "closest approach "; atof stops at whatever follows the number.
    o.closest_cm = std::atof(o.summary.c_str() + c + 17);
  }
  if (!keep) {
    std::error_code ignored;
    // Both files have been read by now, and a folder that can't be removed does not cost the
    // outcome.
    fs::remove_all(root, ignored);
  }
  return o;
}

}  // namespace sim::batch
