// Runs a bench program built for the simulated robot in a working directory
// laid out as on the robot, and returns what a user would see: the console
// lines, and one merged log of the frames the board received
// ("<seconds> board <cmd> <val1> <val2>") and the outside commands run.
#ifndef ROBOT_TESTS_PROGRAMS_BENCH_RUN_H
#define ROBOT_TESTS_PROGRAMS_BENCH_RUN_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"

struct bench_run {
  program_result result;
  std::vector<std::string> events;  // board frames and outside commands, in order

  std::vector<std::string> frames() const { return board_frames(events); }
};

// The board's closing frames at every end of a patrol: the stop, and the
// outputs, the LED and the patrol lamp off.
const std::vector<std::string> kStopAndOff = {"1 0 0", "8 0 0", "9 0 0", "13 0 0"};

inline bool ends_with(const std::vector<std::string> &all, const std::vector<std::string> &tail) {
  return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - static_cast<long>(tail.size()));
}

// The patrol's report at every end: its notice, posted once, and its lines,
// the console's lines just before the last. Empty when it is all there, else
// what is wrong.
inline std::string report_problem(const std::vector<std::string> &out, const std::vector<std::string> &events) {
  const std::string kNotice = "python ../slackbot/slack_txt_patrol.py Patrol report|";
  if (std::count_if(events.begin(), events.end(), [&](const std::string &e) { return e.rfind(kNotice, 0) == 0; }) !=
      1) {
    return "the report notice was not posted once";
  }
  if (out.empty() || out.back().rfind("patrol ended: ", 0) != 0) {
    return "no last line \"patrol ended: ...\"";
  }
  const std::string why = out.back().substr(14);
  auto first = out.end() - 1;
  while (first != out.begin() && (first - 1)->rfind("patrol report: ", 0) == 0) {
    --first;
  }
  if (out.end() - first < 7) {
    return "the report has " + std::to_string(out.end() - first - 1) + " lines before the last";
  }
  if (first->rfind("patrol report: ended after ", 0) != 0 || first->find(": " + why) == std::string::npos) {
    return "the report does not begin with how long and why: " + *first;
  }
  return "";
}

// The last of the lines, or "" when there are none (a program that ended
// before its first line).
inline std::string last_of(const std::vector<std::string> &all) { return all.empty() ? "" : all.back(); }

// How many of the lines are exactly this one.
inline long count_of(const std::vector<std::string> &all, const std::string &one) {
  return static_cast<long>(std::count(all.begin(), all.end(), one));
}

inline bench_run run_bench(const std::string &program, const std::string &scenario,
                           const std::map<std::string, std::string> &settings = {}) {
  const robot_workdir dir("bench");
  write_file(dir.root + "/scenario", scenario);
  auto env = dir.env();
  env.insert(settings.begin(), settings.end());
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_TRACE"] = dir.log;
  bench_run run;
  run.result = run_program(program, env, dir.work);
  run.events = dir.log_lines();
  return run;
}

// Whether this build of the sim program reads maps (the cross build's has no
// yaml-cpp). A scenario of a map line alone is refused at once either way,
// saying "reads no maps" only where it cannot.
inline bool sim_reads_maps(const std::string &program, const std::string &yaml) {
  return run_bench(program, "0 map " + yaml + "\n").result.err.find("reads no maps") == std::string::npos;
}

#endif
