// Faults against what the robot does: each fault on a whole patrol on the
// bundled floor, across 100 scheduler seeds, as built for this preset (so
// under the sanitizers in their presets). For each the outcome expected is
// written first; every run must then end by itself before its scenario's end
// (the quit input at 60 s ends a patrol that nothing else ended), without a
// crash or a sanitizer report, as expected, and with the robot stopped: the
// stop and outputs-off frames last on the line, where the board can still
// hear them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

constexpr int kSeeds = ROBOT_MATRIX_SEEDS;  // 100 on the PC build, fewer under the sanitizers
constexpr int kSideBySide = 4;

// The floor's course, with nothing over and the battery full; the quit
// input rises at quit_s (60 s unless a case needs the patrol to run longer)
// and the process ends 30 s later.
std::string base_scenario(int quit_s) {
  return "0 map " + std::string(ROBOT_ROOMS) + "/floor.yaml\n0 start 150 60 90\n0 channel 6 0 0 1000\n0 batt 780\n" +
         std::to_string(quit_s) + " pin 12 1\n" + std::to_string(quit_s + 30) + " end\n";
}

enum class outside { as_usual, notices_missing, notices_failing, notices_slow, no_fswebcam, no_img, unwritable };

struct fault_case {
  const char *name;
  const char *expected;  // what the robot does, in words (docs/how-to/fault-matrix.md's table)
  std::string lines;     // added to the base scenario
  outside commands;
  int status;                        // 0, 4 when a failsafe ends it, 255 when the patrol cannot start
  std::set<std::string> endings;     // the last lines a run may end with
  bool frames_reach_the_board;       // false: the board is gone, the stop cannot reach it
  int quit_s = 60;                   // when the quit input rises
  double fault_s = -1;               // when the fault begins, for the time to the stop (below 0: none)
  double stop_within_s = 0;          // the stop frame at most this long after the fault
  std::map<std::string, std::string> settings = {};
  int most_warning_notices = -1;     // warning notices (and warning photographs) at most, or -1: any
};

void PrintTo(const fault_case &c, std::ostream *os) { *os << c.name; }

const std::string kQuit = "patrol ended: the quit input (the left presence input)";
const std::string kOver = "patrol ended: the over condition (sensor channel 6 below 400)";
const std::string kComplete = "patrol ended: the course is complete";
const std::string kSilent = "patrol ended: the board does not answer (no reply for 3.0 s)";
const std::string kGone = "patrol ended: the board is gone (no answer within 30.0 s of the link's hang-up)";
const std::string kNoBoard =
    "patrol not started: the board does not answer (no reply within 5.0 s of opening the link)";
const std::string kStuckSlip =
    "patrol ended: stuck (the front rangers read the same after 40 forward steps in a row: the wheels slip, or "
    "something holds the robot)";
const std::string kStuckPlace = "patrol ended: stuck (60 steps without getting 100 cm from one place)";

std::string ranger_failed(const char *name, const char *address) {
  return std::string("patrol ended: the ") + name + " ranger (" + address + ") does not answer";
}

fault_case ranger_case(const char *name, const char *word, const char *ranger, const char *address, double at,
                       int quit_s) {
  return {name,
          "it reads -1 three times in a row, and then its identification fails: the robot is stopped and the "
          "patrol ends, naming it",
          std::to_string(at) + " ranger " + word + " fail\n", outside::as_usual, 4,
          {ranger_failed(ranger, address)}, true, quit_s, at, 5};
}

std::vector<fault_case> cases() {
  return {
      {"BoardSilentFromTheStart", "no reply while the board would boot: the patrol does not start, nothing moves",
       "0 board silent\n", outside::as_usual, 255, {kNoBoard}, true},
      {"BoardSilentInTheMiddleOfAMove", "3 s without a reply: the robot is stopped and the patrol ends",
       "10.5 board silent\n", outside::as_usual, 4, {kSilent}, true, 60, 10.5, 5},
      {"BoardUnpluggedMidPatrol",
       "the link hangs up: the patrol holds and opens the link again every 2 s; no board comes back within 30 s, "
       "so the patrol ends (its stop frames cannot reach a board that is gone: it stands already)",
       "20.2 board unplugged\n", outside::as_usual, 4, {kGone}, false},
      {"BoardUnpluggedAndBackWithin10s",
       "the link hangs up and the patrol holds; the board is back 8 s later, boots, answers, and the patrol goes "
       "on where it was and completes the course",
       "20.2 board unplugged\n28.2 board plugged\n", outside::as_usual, 0, {kComplete}, true, 400},
      {"OnePercentNoise",
       "a stray start byte restarts the frame; a reply spoiled below 400 is not confirmed by the next, so no "
       "false over condition",
       "0 garble 1\n", outside::as_usual, 0, {kQuit}, true},
      {"TenPercentNoise",
       "as above, far more often, and no false over condition; but most replies are lost, and four in a row "
       "(3 s) end the patrol as a board that does not answer",
       "0 garble 10\n", outside::as_usual, 4, {kSilent}, true},
      {"RepliesCutShort", "every query fails from 10 s, as with a silent board: stopped within 5 s",
       "10 cut 6\n", outside::as_usual, 4, {kSilent}, true, 60, 10, 5},
      {"RepliesLaterThan50ms",
       "every reply comes after its query gave up (the query keeps the link 50 ms more and drops it): as with a "
       "silent board",
       "10 latency 0.06\n", outside::as_usual, 4, {kSilent}, true, 60, 10, 5},
      {"RangerAbsentAtStart", "the patrol does not start: status 255, nothing moves", "0 ranger fl absent\n",
       outside::as_usual, 255, {"patrol not started: no answer from the front left ranger (0x74)"}, true},
      ranger_case("FrontRangerFailingMidPatrol", "f", "front", "0x70", 10, 60),
      ranger_case("FrontRightRangerFailingMidPatrol", "fr", "front right", "0x75", 10, 60),
      ranger_case("FrontLeftRangerFailingMidPatrol", "fl", "front left", "0x74", 10, 60),
      ranger_case("RightRangerFailingInLegOne", "r", "right", "0x73", 5, 60),
      ranger_case("LeftRangerFailingInLegThree", "l", "left", "0x72", 80, 120),
      {"RangerWithAWrongIdentification", "the patrol does not start: status 255, nothing moves",
       "0 ranger f id 5\n", outside::as_usual, 255,
       {"patrol not started: no answer from the front ranger (0x70)"}, true},
      {"GpioChipMissing", "the patrol does not start: status 255, nothing moves", "0 gpio missing\n",
       outside::as_usual, 255, {"failed to open GPIO"}, true},
      {"FrontPresenceInputStuckHigh",
       "the first photo stop confirms a person and every warning pass confirms them again; the chat gets one "
       "warning notice and one photograph a minute; after 120 s high the patrol ends with a photograph and a "
       "notice saying so",
       "0 pin 18 1\n", outside::as_usual, 4,
       {"patrol ended: the front presence input high for 120 s (a person standing there, or a stuck input)"}, true,
       200, -1, 0, {}, 3},
      {"StuckAgainstABox",
       "from 10 s the robot pushes against a box that does not give, its wheels slipping: the front readings stay "
       "the same for 40 steps, and it is stopped with a photograph",
       "10 wheels slip\n", outside::as_usual, 4, {kStuckSlip}, true, 200},
      {"TimeLimit", "ROBOT_PATROL_LIMIT 0.5: the patrol ends at 30 s", "", outside::as_usual, 4,
       {"patrol ended: the time limit (0.5 min)"}, true, 60, 30, 1, {{"ROBOT_PATROL_LIMIT", "0.5"}}},
      {"OverConditionFor30s", "the over notice, then the patrol ends within 2 s of the over condition's start",
       "30 channel 6 0 0 300\n60 channel 6 0 0 1000\n", outside::as_usual, 0, {kOver}, true, 60, 30, 2},
      {"QuitInput", "the patrol ends at once", "30 pin 12 1\n", outside::as_usual, 0, {kQuit}, true, 60, 30, 1},
      {"NoticeScriptsMissing", "each notice fails (python cannot open it); nothing else changes", "",
       outside::notices_missing, 0, {kQuit}, true},
      {"NoticeScriptsFailing", "each notice fails; nothing else changes", "", outside::notices_failing, 0, {kQuit},
       true},
      {"NoticeScriptsSlowerThanTheirDeadline",
       "each notice holds the robot for its time (real time; the patrol waits for it) and fails; the course "
       "is the same in simulated time",
       "", outside::notices_slow, 0, {kQuit}, true},
      {"FswebcamMissing",
       "the photograph fails: said at each, the owner told once, no picture notice for it, counted in the report; "
       "nothing else changes",
       "", outside::no_fswebcam, 0, {kQuit}, true},
      {"NoImgFolder", "the photograph cannot be written: said, told and counted as above; nothing else changes", "",
       outside::no_img, 0, {kQuit}, true},
      {"WorkingDirectoryNotWritable",
       "the photograph cannot be written (run as an unprivileged user): said, told and counted as above; "
       "nothing else changes", "",
       outside::unwritable, 0, {kQuit}, true},
  };
}

// The stand-ins of the outside commands, changed for a case.
void change_outside(const robot_workdir &dir, outside how) {
  const std::string bot = dir.root + "/slackbot";
  const char *const scripts[] = {"slack_txt_warning.py", "slack_txt_over.py", "slack_txt_batt.py",
                                 "slack_txt_patrol.py", "slack_img.py"};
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
  double stop_after_fault_s = -1;  // from the fault to the first stop frame
  int status = -1;
  std::string out;
  std::string err;
  lines events;          // the board's frames and the outside commands, in order
  lines frames;          // "<cmd> <val1> <val2>", in order
  lines frame_times;     // their times
};

pid_t start(const robot_workdir &dir, const std::string &scenario, int seed, const fault_case &c) {
  // Not root, the working directory made read-only is enough; as root the
  // program runs as user 65534, since root writes anywhere.
  const bool unprivileged = c.commands == outside::unwritable;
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
  for (const auto &[name, value] : c.settings) {
    setenv(name.c_str(), value.c_str(), 1);
  }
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
  r.events = log;
  r.frames = board_frames(log);
  for (const std::string &e : log) {
    if (board_frame_at(e) != std::string::npos) {
      r.frame_times.push_back(e.substr(0, e.find(' ')));
    }
  }
  return r;
}

std::string last_line(const std::string &text) { return last_of(split_lines(text)); }

// What is wrong with one run, or "" when it is as expected.
std::string judge(const fault_case &c, run &r) {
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
  if (c.status == 255) {
    for (const std::string &f : r.frames) {
      if (f != "12 0 0") {  // the battery queries of the wait for the board
        return "a patrol that did not start sent " + f;
      }
    }
    return "";
  }
  const std::string report = report_problem(split_lines(r.out), r.events);
  if (!report.empty()) {
    return report;
  }
  if (count_of(r.events, "python ../slackbot/slack_txt_patrol.py Patrol stopped by a failsafe: " +
                             ending.substr(14)) != (c.status == 4 ? 1 : 0)) {
    return "the failsafe's notice was not sent once";
  }
  if (c.frames_reach_the_board && !ends_with(r.frames, kStopAndOff)) {
    return "the robot was not stopped at the end";
  }
  if (c.most_warning_notices >= 0) {
    for (const char *command : {"python ../slackbot/slack_txt_warning.py", "fswebcam -r 320x240 ./img/test1.jpg"}) {
      // The photo stops' photographs count too: at most one before the warning.
      const long n = count_of(r.events, command);
      if (n > c.most_warning_notices + 1) {
        return std::to_string(n) + " x " + command + " during the warning";
      }
    }
  }
  if (c.fault_s >= 0 && c.frames_reach_the_board) {
    // The end's stop frame, the first of the closing frames.
    const double stop_s = std::stod(r.frame_times[r.frames.size() - kStopAndOff.size()]);
    r.stop_after_fault_s = stop_s - c.fault_s;
    if (stop_s < c.fault_s || stop_s > c.fault_s + c.stop_within_s) {
      return "stopped at " + std::to_string(stop_s) + " s, not within " + std::to_string(c.stop_within_s) +
             " s of the fault at " + std::to_string(c.fault_s) + " s";
    }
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
  write_file(scenario, base_scenario(c.quit_s) + c.lines);
  chmod(scenario.c_str(), 0644);
  if (!sim_reads_maps(PATROL_SIM, std::string(ROBOT_ROOMS) + "/floor.yaml")) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  std::map<std::string, int> endings;
  std::vector<std::string> problems;
  double slowest_stop_s = -1;
  std::map<pid_t, std::pair<int, std::unique_ptr<robot_workdir>>> running;
  int next = 0;
  while (next < kSeeds || !running.empty()) {
    while (next < kSeeds && running.size() < kSideBySide) {
      auto dir = std::make_unique<robot_workdir>("matrix-run");
      change_outside(*dir, c.commands);
      const pid_t pid = start(*dir, scenario, next, c);
      running[pid] = {next, std::move(dir)};
      ++next;
    }
    int status = 0;
    const pid_t pid = wait(&status);
    const auto it = running.find(pid);
    if (pid < 0 || it == running.end()) {
      continue;
    }
    run r = collect(*it->second.second, status);
    ++endings[last_line(r.out)];
    const std::string problem = judge(c, r);
    if (r.stop_after_fault_s >= 0) {
      slowest_stop_s = std::max(slowest_stop_s, r.stop_after_fault_s);
    }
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
  if (slowest_stop_s >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "\n  stopped at most %.2f s after the fault", slowest_stop_s);
    tally += text;
  }
  RecordProperty("endings", tally);
  EXPECT_TRUE(problems.empty()) << problems.size() << " runs of " << kSeeds << " went wrong; the first: "
                                << problems.front() << "\nendings:" << tally;
  if (std::getenv("ROBOT_MATRIX_TALLY") != nullptr) {
    std::printf("%s:%s\n", c.name, tally.c_str());
  }
}

}  // namespace
