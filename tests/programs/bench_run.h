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

#endif
