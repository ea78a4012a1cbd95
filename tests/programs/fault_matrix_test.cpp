// Faults against what the robot does: each fault on a whole patrol on the
// bundled floor, across 100 scheduler seeds, as built for this preset (so
// under the sanitizers in their presets). For each the outcome expected is
// written first; every run must then end by itself before its scenario's end
// (the quit input at 60 s ends a patrol that nothing else ended), without a
// crash or a sanitizer report, as expected, and with the robot stopped: the
// stop and outputs-off frames last on the line, where the board can still
// hear them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/programs/bench_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"

namespace {

using lines = std::vector<std::string>;

constexpr int kSeeds = 100;
constexpr int kSideBySide = 4;

// The floor's course, with nothing over, the battery full, and the quit
// input raised at 60 s; the process ends at 90 s.
std::string base_scenario() {
  return "0 map " + std::string(ROBOT_ROOMS) +
         "/floor.yaml\n0 start 150 60 90\n0 channel 6 0 0 1000\n0 batt 780\n60 pin 12 1\n90 end\n";
}

enum class outside { as_usual, notices_missing, notices_failing, notices_slow, no_fswebcam, no_img, unwritable };

struct fault_case {
  const char *name;
  const char *expected;  // what the robot does, in words (the README's table)
  std::string lines;     // added to the base scenario
  outside commands;
  int status;                        // 0, or 255 when the patrol cannot start
  std::set<std::string> endings;     // the last lines a run may end with
  bool frames_reach_the_board;       // false: the board is gone, the stop cannot reach it
};

void PrintTo(const fault_case &c, std::ostream *os) { *os << c.name; }

const std::string kQuit = "patrol ended: the quit input (the left presence input)";
const std::string kOver = "patrol ended: the over condition (sensor channel 6 below 400)";

std::vector<fault_case> cases() {
  return {
      {"BoardSilentFromTheStart",
       "queries get no reply (battery not read, the watch loop keeps z at 400, no over); commands still act; "
       "the patrol goes on until the quit input",
       "0 board silent\n", outside::as_usual, 0, {kQuit}, true},
      {"BoardSilentInTheMiddleOfAMove", "as above from 10.5 s, in the middle of a step", "10.5 board silent\n",
       outside::as_usual, 0, {kQuit}, true},
      {"BoardUnpluggedMidPatrol",
       "the link hangs up: every command and query fails from then on, the board ends its timed move and "
       "stands; the patrol goes on blind and cannot stop the board (it stands already)",
       "20.2 board unplugged\n", outside::as_usual, 0, {kQuit}, false},
      {"OnePercentNoise",
       "most replies are read right (a stray start byte restarts the frame); a stray byte without the top bit "
       "inside a frame cannot be told, and a false over condition then ends the patrol",
       "0 garble 1\n", outside::as_usual, 0, {kQuit, kOver}, true},
      {"TenPercentNoise", "as above, far more often: most patrols end on a false over condition", "0 garble 10\n",
       outside::as_usual, 0, {kQuit, kOver}, true},
      {"RepliesCutShort", "every query fails, as with a silent board", "0 cut 6\n", outside::as_usual, 0, {kQuit},
       true},
      {"RepliesLaterThan50ms",
       "every reply comes after its query gave up; the query keeps the link 50 ms more and drops it, so no "
       "other query takes it for its own: as with a silent board",
       "0 latency 0.06\n", outside::as_usual, 0, {kQuit}, true},
      {"RangerAbsentAtStart", "the patrol does not start: status 255, nothing moves", "0 ranger fl absent\n",
       outside::as_usual, 255, {"patrol not started: no answer from the front left ranger (0x74)"}, true},
      {"RangerFailingMidPatrol",
       "the front ranger reads -1 from 10 s: no obstacle for the watch loop, 'something ahead' for the patrol, "
       "whose legs then end at once: the robot drives blind ahead, and the course often ends before the quit",
       "10 ranger f fail\n", outside::as_usual, 0, {kQuit, "patrol ended: the course is complete"}, true},
      {"RangerWithAWrongIdentification", "the patrol does not start: status 255, nothing moves",
       "0 ranger f id 5\n", outside::as_usual, 255,
       {"patrol not started: no answer from the front ranger (0x70)"}, true},
      {"GpioChipMissing", "the patrol does not start: status 255, nothing moves", "0 gpio missing\n",
       outside::as_usual, 255, {"failed to open GPIO"}, true},
      {"FrontPresenceInputStuckHigh",
       "the first photo stop confirms a person, and every warning pass confirms them again: the warning never "
       "ends (one shot, then a notice and a photograph every pass) until the quit input",
       "0 pin 18 1\n", outside::as_usual, 0, {kQuit}, true},
      {"OverCondition", "the over notice, then the patrol ends at once", "30 channel 6 0 0 300\n",
       outside::as_usual, 0, {kOver}, true},
      {"QuitInput", "the patrol ends at once", "30 pin 12 1\n", outside::as_usual, 0, {kQuit}, true},
      {"NoticeScriptsMissing", "each notice fails (python cannot open it); nothing else changes", "",
       outside::notices_missing, 0, {kQuit}, true},
      {"NoticeScriptsFailing", "each notice fails; nothing else changes", "", outside::notices_failing, 0, {kQuit},
       true},
      {"NoticeScriptsSlowerThanTheirDeadline",
       "each notice holds the robot for its time (real time; the patrol waits for it) and fails; the course "
       "is the same in simulated time",
       "", outside::notices_slow, 0, {kQuit}, true},
      {"FswebcamMissing", "the photograph fails and the picture notice finds none; nothing else changes", "",
       outside::no_fswebcam, 0, {kQuit}, true},
      {"NoImgFolder", "the photograph cannot be written; nothing else changes", "", outside::no_img, 0, {kQuit},
       true},
      {"WorkingDirectoryNotWritable",
       "the photograph cannot be written (run as an unprivileged user); nothing else changes", "",
       outside::unwritable, 0, {kQuit}, true},
  };
}

// The stand-ins of the outside commands, changed for a case.
void change_outside(const robot_workdir &dir, outside how) {
  const std::string bot = dir.root + "/slackbot";
  const char *const scripts[] = {"slack_txt_warning.py", "slack_txt_over.py", "slack_txt_batt.py", "slack_img.py"};
  switch (how) {
    case outside::as_usual: break;
    case outside::notices_missing:
      for (const char *s : scripts) {
        unlink((bot + "/" + s).c_str());
      }
      break;
    case outside::notices_failing:
      for (const char *s : scripts) {
        write_file(bot + "/" + s, "echo 'slack: not posted' ; exit 1\n");
      }
      break;
    case outside::notices_slow:
      for (const char *s : scripts) {
        write_file(bot + "/" + s, "sleep 0.05 ; echo 'slack: not posted (no answer within 10 s)' ; exit 1\n");
      }
      break;
    case outside::no_fswebcam: unlink((dir.root + "/bin/fswebcam").c_str()); break;
    case outside::no_img: rmdir((dir.work + "/img").c_str()); break;
    case outside::unwritable:
      // Open to all but the working directory, which nobody but root may
      // write; the program runs as user 65534.
      chmod(dir.root.c_str(), 0755);
      chmod(dir.work.c_str(), 0555);
      chmod((dir.work + "/img").c_str(), 0555);
      chmod(dir.log.c_str(), 0666);
      break;
  }
}

struct run {
  int status = -1;
  std::string out;
  std::string err;
  lines frames;          // "<cmd> <val1> <val2>", in order
  lines frame_times;     // their times
};

pid_t start(const robot_workdir &dir, const std::string &scenario, int seed, bool unprivileged) {
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  const std::string path = dir.root + "/bin:/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  setenv("ROBOT_TEST_LOG", dir.log.c_str(), 1);
  setenv("ROBOT_SIM_SCENARIO", scenario.c_str(), 1);
  setenv("ROBOT_SIM_TRACE", dir.log.c_str(), 1);
  setenv("ROBOT_SIM_SEED", std::to_string(seed).c_str(), 1);
  if (chdir(dir.work.c_str()) != 0) {
    _exit(126);
  }
  const int out = open((dir.root + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = open((dir.root + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (unprivileged && getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    _exit(125);
  }
  exec_program(PATROL_SIM);
  _exit(127);
}

run collect(const robot_workdir &dir, int status) {
  run r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(dir.root + "/out");
  r.err = read_file(dir.root + "/err");
  const lines log = dir.log_lines();
  r.frames = board_frames(log);
  for (const std::string &e : log) {
    const std::size_t at = e.find(" board ");
    if (at != std::string::npos) {
      r.frame_times.push_back(e.substr(0, at));
    }
  }
  return r;
}

std::string last_line(const std::string &text) { return last_of(split_lines(text)); }

// What is wrong with one run, or "" when it is as expected.
std::string judge(const fault_case &c, const run &r) {
  for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "runtime error:"}) {
    if (r.err.find(report) != std::string::npos) {
      return std::string("a sanitizer report:\n") + r.err;
    }
  }
  if (r.status != c.status) {
    return "status " + std::to_string(r.status) + ", expected " + std::to_string(c.status) + "\n" + r.err;
  }
  const std::string ending = last_line(r.out);
  if (c.endings.count(ending) == 0) {
    return "ended with \"" + ending + "\" (did it run to the scenario's end?)";
  }
  if (c.status != 0) {
    return r.frames.empty() ? "" : "a patrol that did not start sent frames";
  }
  if (c.frames_reach_the_board && !ends_with(r.frames, kStopAndOff)) {
    return "the robot was not stopped at the end";
  }
  if (!c.frames_reach_the_board) {
    // Nothing reaches a board that is gone: no frame after it went.
    for (const std::string &t : r.frame_times) {
      if (std::stod(t) > 20.2) {
        return "a frame reached the board after it was unplugged, at " + t;
      }
    }
  }
  return "";
}

class FaultMatrix : public ::testing::TestWithParam<fault_case> {};

INSTANTIATE_TEST_SUITE_P(OnWholePatrols, FaultMatrix, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<fault_case> &info) { return std::string(info.param.name); });

TEST_P(FaultMatrix, EveryRunEndsAsExpectedWithTheRobotStopped) {
  const fault_case &c = GetParam();
  const std::string dir_of_scenario = make_scratch_dir("matrix");
  chmod(dir_of_scenario.c_str(), 0755);
  const std::string scenario = dir_of_scenario + "/scenario";
  write_file(scenario, base_scenario() + c.lines);
  chmod(scenario.c_str(), 0644);
  // Not root, the working directory made read-only is enough; as root the
  // program runs as user 65534, since root writes anywhere.
  const bool unprivileged = c.commands == outside::unwritable;
  if (!sim_reads_maps(PATROL_SIM, std::string(ROBOT_ROOMS) + "/floor.yaml")) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  std::map<std::string, int> endings;
  std::vector<std::string> problems;
  std::map<pid_t, std::pair<int, std::unique_ptr<robot_workdir>>> running;
  int next = 0;
  while (next < kSeeds || !running.empty()) {
    while (next < kSeeds && running.size() < kSideBySide) {
      auto dir = std::make_unique<robot_workdir>("matrix-run");
      change_outside(*dir, c.commands);
      const pid_t pid = start(*dir, scenario, next, unprivileged);
      running[pid] = {next, std::move(dir)};
      ++next;
    }
    int status = 0;
    const pid_t pid = wait(&status);
    const auto it = running.find(pid);
    if (pid < 0 || it == running.end()) {
      continue;
    }
    const run r = collect(*it->second.second, status);
    ++endings[last_line(r.out)];
    const std::string problem = judge(c, r);
    if (!problem.empty()) {
      problems.push_back("seed " + std::to_string(it->second.first) + ": " + problem);
    }
    if (c.commands == outside::unwritable) {
      chmod(it->second.second->work.c_str(), 0755);  // so that it can be removed
    }
    running.erase(it);
  }
  std::string tally;
  for (const auto &[ending, count] : endings) {
    tally += "\n  " + std::to_string(count) + " x " + ending;
  }
  RecordProperty("endings", tally);
  EXPECT_TRUE(problems.empty()) << problems.size() << " runs of " << kSeeds << " went wrong; the first: "
                                << problems.front() << "\nendings:" << tally;
  if (std::getenv("ROBOT_MATRIX_TALLY") != nullptr) {
    std::printf("%s:%s\n", c.name, tally.c_str());
  }
}

}  // namespace
