// Whole patrols run as the batch tools run them: a process of the patrol
// built for the sim per run, in a scratch folder laid out as on the robot
// with outside commands that do nothing, and what a run's output and trace
// say of how it ended.
#ifndef ROBOT_PLATFORM_SIM_BATCH_PATROL_RUNS_H
#define ROBOT_PLATFORM_SIM_BATCH_PATROL_RUNS_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>

namespace sim::batch {

// The exit statuses of a patrol that ran: 0, and 4 for an end by one of
// its failsafes.
constexpr int kFailsafeStatus = 4;
inline bool patrol_ran(int status) { return status == 0 || status == kFailsafeStatus; }

// An end's cause: its last line without the details in brackets
// ("patrol ended: stuck (60 steps ...)" is "patrol ended: stuck").
std::string cause_of(const std::string &ending);

struct outcome {
  int run = 0;
  std::uint64_t seed = 0;
  int status = -1;
  std::string ending;   // the patrol's last line
  std::string summary;  // the sim's summary line, after "summary "
  int bumps = -1;
  int holds = -1;
  int shortened = -1;
  double closest_cm = -1;
};

// A new scratch folder for a batch's runs ($TMPDIR/robot-batch-XXXXXX, or
// /tmp/robot-batch-XXXXXX when TMPDIR is not set to a whole path); tool
// names the program in the message when none can be made (then it exits).
std::filesystem::path make_batch_folder(const char *tool);

// A run's folder below the batch's (run-N-seed-S), laid out as on the robot
// (work/img, slackbot, bin with python and fswebcam that do nothing),
// holding the run's scenario. With ROBOT_SIM_OUTSIDE set (the sim runs no
// outside command) it has no slackbot and no bin.
std::filesystem::path lay_out_run(const std::filesystem::path &batch, int run, std::uint64_t seed,
                                  const std::string &scenario);

// Starts the patrol program in the folder with the scheduler's seed; with a
// picture path, the sim draws the run there. Returns the child's id. The
// patrol built beside the tool is linked into it: that one runs in a child
// forked from here (the same run, without starting a program); any other
// program is started in the child.
pid_t start_run(const std::string &patrol, const std::filesystem::path &root, std::uint64_t seed,
                const std::string &picture = "");

// Whether patrol names the patrol program that is linked into the tool.
bool patrol_linked_in(const std::string &patrol);

// In the tool, before a run is forked: the maps its scenario names by whole
// paths, read once for all runs (the children take the kept copies).
void keep_maps_of(const std::filesystem::path &scenario);

// In the child, set up as for the program: runs the linked patrol as that
// program would run, to its exit, with the signals the tool catches back to
// their defaults. The tool's own output is flushed before each fork; what
// the tool leaves to atexit or to static objects' destructors would run in
// every child too, so it keeps such work in main.
[[noreturn]] void run_linked_patrol(const std::string &patrol);

// How many runs to keep side by side by default: twice the processors this
// process may run on (taskset counts), so that a processor does not wait
// while the tool collects one run and lays out the next.
long default_jobs();

// Runs count runs, at most jobs side by side: start(n) starts run n and
// gives its child's id; finished(n, status) is called as each run ends, in
// the order they end, with its exit status (-1 when it did not exit).
void run_side_by_side(long count, long jobs, const std::function<pid_t(long)> &start,
                      const std::function<void(long, int)> &finished);

// The last line of a file, or the last holding the given text.
std::string last_line_of(const std::filesystem::path &file, const std::string &starting = "");

// How the run in the folder ended, from its status, its output and its
// trace (a run that did not exit: "(ended by a signal)"); the folder is
// removed unless kept.
outcome collect(const std::filesystem::path &root, int run, std::uint64_t seed, int status, bool keep);

}  // namespace sim::batch

#endif
