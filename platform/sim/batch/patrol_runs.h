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

// A new scratch folder for a batch's runs (/tmp/robot-batch-XXXXXX); tool
// names the program in the message when none can be made (then it exits).
std::filesystem::path make_batch_folder(const char *tool);

// A run's folder below the batch's (run-N-seed-S), laid out as on the robot
// (work/img, slackbot, bin with python and fswebcam that do nothing),
// holding the run's scenario.
std::filesystem::path lay_out_run(const std::filesystem::path &batch, int run, std::uint64_t seed,
                                  const std::string &scenario);

// Starts the patrol program in the folder with the scheduler's seed; with a
// picture path, the sim draws the run there. Returns the child's id.
pid_t start_run(const std::string &patrol, const std::filesystem::path &root, std::uint64_t seed,
                const std::string &picture = "");

// Runs count runs, at most jobs side by side: start(n) starts run n and
// gives its child's id; finished(n, status) is called as each run ends, in
// the order they end, with its exit status (-1 when it did not exit).
void run_side_by_side(long count, long jobs, const std::function<pid_t(long)> &start,
                      const std::function<void(long, int)> &finished);

// The last line of a file, or the last holding the given text.
std::string last_line_of(const std::filesystem::path &file, const std::string &starting = "");

// How the run in the folder ended, from its status, its output and its
// trace; the folder is removed unless kept.
outcome collect(const std::filesystem::path &root, int run, std::uint64_t seed, int status, bool keep);

}  // namespace sim::batch

#endif
