// What the owner is told, on whole patrols of the program built for the
// simulated robot: the order of the link's close and the hang-up's notice,
// and a camera that writes no photograph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/programs/bench_run.h"
#include "tests/support/record_lines.h"

namespace {

using lines = std::vector<std::string>;
using nlohmann::json;

// Nothing over on channel 6, the battery full, walls at 100 cm on both
// sides; a front reading that changes every few seconds, as it does when the
// robot drives.
std::string quiet(int until_s) {
  std::string s = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n";
  for (int t = 0; t < until_s; t += 4) {
    s += std::to_string(t) + " ranger f " + std::to_string(t % 8 == 0 ? 250 : 240) + "\n";
  }
  return s + std::to_string(until_s) + " end\n";
}

// The line is closed before the hang-up's notice goes out, which takes as
// long as its script: a board back meanwhile gets its old device name. The
// record notes a program run once it has ended, so the close comes first.
TEST(PatrolNotices, AHungUpLineIsClosedBeforeTheNoticeSaysSo) {
  const robot_workdir dir("hang-up");
  write_file(dir.root + "/scenario", quiet(40) + "10 board unplugged\n15 board plugged\n");
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_RECORD"] = dir.root + "/run.rec";
  const program_result result = run_program(PATROL_SIM, env, dir.work);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  long notice = -1;
  long first_close = -1;
  for (const json &j : record_lines(dir.root + "/run.rec")) {
    const std::string call = j.value("call", "");
    if (call == "serialClose" && first_close < 0) {
      first_close = j["seq"].get<long>();
    }
    if (call == "outside_run" && j["args"].size() == 3 &&
        j["args"][2].get<std::string>().rfind("Patrol failsafe: the link hung up", 0) == 0) {
      notice = j["seq"].get<long>();
    }
  }
  ASSERT_GT(notice, 0) << "no hang-up notice in the record";
  ASSERT_GT(first_close, 0) << "the link was never closed";
  EXPECT_LT(first_close, notice);
}

}  // namespace
