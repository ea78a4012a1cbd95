// What the owner is told, on whole patrols of the program built for the
// simulated robot: the order of the link's close and the hang-up's notice,
// and a camera that takes no photograph.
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

struct camera_case {
  const char *name;
  const char *fswebcam;  // the stand-in camera, "" for the one that writes a picture
  const char *failure;   // why a photograph is not taken, "" when every one is
};

void PrintTo(const camera_case &c, std::ostream *os) { *os << c.name; }

class ACamera : public ::testing::TestWithParam<camera_case> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ACamera,
    ::testing::Values(camera_case{"ThatWorks", "", ""},
                      camera_case{"ThatWritesNothing", "#!/bin/sh\nexit 0\n",
                                  "the photograph command wrote no file ./img/test1.jpg"},
                      camera_case{"ThatLeavesAnEmptyFile", "#!/bin/sh\nfor last; do :; done\n: > \"$last\"\n",
                                  "the photograph command left ./img/test1.jpg empty"},
                      // As fswebcam does where a library it loads cannot start.
                      camera_case{"ThatCannotStart",
                                  "#!/bin/sh\necho 'fswebcam: error while loading shared libraries' >&2\nexit 127\n",
                                  "the photograph command ended with status 127"}),
    [](const ::testing::TestParamInfo<camera_case> &info) { return std::string(info.param.name); });

// Two photo stops, then the quit input: each photograph not taken is said,
// the owner is told once, nothing is posted for it, and the report counts
// what was taken. The patrol goes on meanwhile.
TEST_P(ACamera, APhotographNotTakenIsSaidCountedAndToldOnce) {
  const robot_workdir dir("camera");
  if (*GetParam().fswebcam != '\0') {
    write_file(dir.root + "/bin/fswebcam", GetParam().fswebcam, true);
  }
  // An old picture, which a camera that writes nothing must not pass off as new.
  write_file(dir.work + "/img/test1.jpg", "an old picture\n");
  write_file(dir.root + "/scenario", quiet(70) + "58 pin 12 1\n");
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_TRACE"] = dir.log;
  const program_result result = run_program(PATROL_SIM, env, dir.work);
  const lines out = result.lines();
  const lines events = dir.log_lines();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(last_of(out), "patrol ended: the quit input (the left presence input)");
  const std::string failure = GetParam().failure;
  const bool works = failure.empty();
  EXPECT_EQ(count_of(out, "patrol: photograph not taken: " + failure), works ? 0 : 2);
  EXPECT_EQ(count_of(out, works ? "patrol report: photographs: 2 of 2 taken"
                                : "patrol report: photographs: 0 of 2 taken; the camera failed: " + failure),
            1);
  EXPECT_EQ(count_of(events, "python ../slackbot/slack_txt_patrol.py Patrol: the camera failed (" + failure +
                                 "); the patrol goes on, and its report counts the photographs taken"),
            works ? 0 : 1);
  EXPECT_EQ(count_of(events, "python ../slackbot/slack_img.py"), works ? 2 : 0);
  for (const std::string &e : events) {
    EXPECT_EQ(e.rfind("picture an old picture", 0), std::string::npos) << "the old picture was posted as new";
  }
  EXPECT_GE(count_of(board_frames(events), "2 30 30"), 40);  // it patrolled on past both photo stops
}

}  // namespace
