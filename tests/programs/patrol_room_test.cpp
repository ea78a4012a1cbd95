// Whole patrols in the bundled rooms (platform/sim/rooms): the patrol
// program against geometry instead of scripted readings. What each asserts
// is what the geometry gives, found by running it; the scenarios' comments
// and docs/explanation/course.md say why.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

struct room_run {
  bench_run run;
  std::string summary;  // the sim's summary line, without its time
  std::string picture;  // the SVG written at the end
};

// A bundled scenario names its map relative to its folder; run_bench
// copies the scenario elsewhere, so the map line is made absolute here.
std::string bundled(const std::string &name) {
  const std::string text = read_file(std::string(ROBOT_ROOMS) + "/" + name);
  return std::regex_replace(text, std::regex("(\\n0 +map +)"), "$1" + std::string(ROBOT_ROOMS) + "/");
}

room_run patrol_in_text(const std::string &scenario_text, const std::string &seed = "0") {
  const std::string dir = make_scratch_dir("room");
  room_run r;
  r.run = run_bench(PATROL_SIM, scenario_text, {{"ROBOT_SIM_PICTURE", dir + "/run.svg"}, {"ROBOT_SIM_SEED", seed}});
  for (const std::string &e : r.run.events) {
    const std::size_t at = e.find(" summary ");
    if (at != std::string::npos) {
      r.summary = e.substr(at + 9);
    }
  }
  r.picture = read_file(dir + "/run.svg");
  return r;
}

room_run patrol_in(const std::string &scenario, const std::string &seed = "0") {
  return patrol_in_text(bundled(scenario), seed);
}

// A figure of the summary by its whole name ("warnings", not the end of
// "photographs outside warnings").
int figure(const std::string &summary, const std::string &name) {
  const std::size_t at = summary.rfind(name + " ", 0) == 0 ? 0 : summary.find(", " + name + " ");
  if (at == std::string::npos) {
    return -1;
  }
  const std::size_t value = summary.find(name + " ", at) + name.size() + 1;
  return std::atoi(summary.c_str() + value);
}

// A run stopped as stuck by a failsafe: status 4, the line last, its
// notice once, and the stop and outputs-off frames last on the line.
void expect_stopped_as_stuck(const room_run &r, const std::string &why) {
  EXPECT_EQ(r.run.result.exit_status, 4);
  EXPECT_EQ(last_of(r.run.result.lines()), "patrol ended: stuck (" + why + ")");
  const std::string notice = "python ../slackbot/slack_txt_patrol.py Patrol stopped by a failsafe: stuck (" + why + ")";
  EXPECT_EQ(count_of(r.run.events, notice), 1);
  EXPECT_TRUE(ends_with(r.run.frames(), kStopAndOff));
}

class PatrolInARoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim_reads_maps(PATROL_SIM, std::string(ROBOT_ROOMS) + "/room4x4.yaml")) {
      GTEST_SKIP() << "this build of the sim reads no maps";
    }
  }
};

// The number right after words in the report's lines, or -1.
int reported(const lines &out, const std::string &words) {
  for (const std::string &l : out) {
    const std::size_t at = l.find(words);
    if (l.rfind("patrol report: ", 0) == 0 && at != std::string::npos) {
      return std::atoi(l.c_str() + at + words.size());
    }
  }
  return -1;
}

// The report counts what the patrol asked for, the summary what the board
// was told; where their names differ, so do their numbers, and each is the
// other's with what the names leave out.
TEST_F(PatrolInARoom, TheReportAndTheSummaryDifferOnlyWhereTheirNamesDo) {
  const room_run r = patrol_in("floor.scn");
  const lines out = r.run.result.lines();
  ASSERT_EQ(last_of(out), "patrol ended: the course is complete");
  const int held = reported(out, "guard: ");
  const int shortened = reported(out, "moves held, ");
  EXPECT_EQ(held, figure(r.summary, "holds"));
  EXPECT_EQ(shortened, figure(r.summary, "shortened"));
  EXPECT_GT(held + shortened, 0);
  EXPECT_EQ(reported(out, "course steps "), figure(r.summary, "whole steps") + held + shortened) << r.summary;
  // An avoidance pass with no side to back off from only stops: no manoeuvre.
  const int passes = reported(out, "avoidances ");
  const int backed_off = reported(out, "(passes: ");
  EXPECT_EQ(backed_off, figure(r.summary, "avoidance manoeuvres")) << r.summary;
  EXPECT_EQ(reported(out, "backed off, "), passes - backed_off);
  EXPECT_GT(passes, backed_off);
  EXPECT_EQ(reported(out, "photo stops "), figure(r.summary, "photographs outside warnings"));
  EXPECT_EQ(reported(out, ", warnings "), figure(r.summary, "warnings"));
  // Three searches confirmed the one person the front input saw.
  EXPECT_EQ(reported(out, "person confirmations "), 3);
  EXPECT_EQ(figure(r.summary, "presence detections"), 1);
}

TEST_F(PatrolInARoom, TheFloorsWholeCourseWithAWarningAndOneShot) {
  const room_run r = patrol_in("floor.scn");
  ASSERT_EQ(r.run.result.exit_status, 0) << r.run.result.err;
  const lines out = r.run.result.lines();
  EXPECT_EQ(last_of(out), "patrol ended: the course is complete");
  for (const char *leg : {"run_way = 1", "run_way=2", "run_way=3", "run_way=4"}) {
    EXPECT_GT(count_of(out, leg), 0) << leg;
  }
  EXPECT_EQ(count_of(out, "霊丸!!!!!!!!!!!!!!!!!!!!!!!!!"), 1);
  EXPECT_EQ(count_of(r.run.frames(), "5 0 0"), 1);
  EXPECT_EQ(figure(r.summary, "photographs outside warnings"), 5) << r.summary;
  EXPECT_EQ(figure(r.summary, "warnings"), 1);
  EXPECT_EQ(figure(r.summary, "shots"), 1);
  EXPECT_EQ(figure(r.summary, "bumps"), 0);
  // The guard keeps the robot 20 cm from the south wall at leg 4's end: no
  // bump, and steps shortened instead (every step of the course is a whole
  // step or a shortened one).
  const std::size_t closest = r.summary.find("closest approach ");
  ASSERT_NE(closest, std::string::npos);
  EXPECT_GE(std::stod(r.summary.substr(closest + 17)), 10) << r.summary;
  EXPECT_GT(figure(r.summary, "shortened"), 0) << r.summary;
  EXPECT_EQ(figure(r.summary, "whole steps") + figure(r.summary, "shortened") + figure(r.summary, "holds"), 101)
      << r.summary;
  EXPECT_NE(r.picture.find("<svg"), std::string::npos);
  EXPECT_EQ(patrol_in("floor.scn").picture, r.picture);  // the same run, the same picture, byte for byte
}

TEST_F(PatrolInARoom, ABoxInTheWayGivesAvoidancesAndThePatrolGoesOnUntilItIsStuck) {
  const room_run r = patrol_in("floor_box.scn");
  const lines f = r.run.frames();
  // An avoidance that backs off, and patrol steps after it.
  const auto back_off = std::find_if(f.begin(), f.end(), [](const std::string &s) {
    return s == "2 30 -30" || s == "2 30 -45";
  });
  ASSERT_NE(back_off, f.end());
  EXPECT_NE(std::find(back_off, f.end(), "2 30 30"), f.end());
  // The box ends leg 1 early; leg 3 then runs west into the west room's
  // wall, where the left ranger still sees the south wall: leg 3 cannot end
  // there. The guard keeps the robot off the wall, and it is stopped as stuck
  // (it used to complete the course by bumping its way along the wall).
  expect_stopped_as_stuck(r, "60 steps without getting 100 cm from one place");
  EXPECT_GT(figure(r.summary, "avoidance manoeuvres"), 0) << r.summary;
  EXPECT_EQ(figure(r.summary, "bumps"), 0);
}

TEST_F(PatrolInARoom, InTheSmallRoomLegOneNeverEndsAndTheRobotStopsAsStuck) {
  const room_run r = patrol_in("room4x4.scn");
  const lines out = r.run.result.lines();
  EXPECT_EQ(count_of(out, "run_way=2"), 0);
  EXPECT_GT(count_of(out, "run_way = 1"), 50);
  // It drives into the north wall and backs off again and again, going
  // nowhere, until the progress check stops it, well before the scenario's
  // end at 300 s; a photograph goes with the notice.
  expect_stopped_as_stuck(r, "60 steps without getting 100 cm from one place");
  EXPECT_LT(std::stod(r.summary.substr(r.summary.find("time ") + 5)), 300) << r.summary;
  EXPECT_GT(figure(r.summary, "avoidance manoeuvres"), 50) << r.summary;
}

// In the small room's south-west corner, facing south, the guard holds
// every step, and the legs end on what the rangers read there: a course
// that ends with the robot standing is no course patrolled, and the owner
// hears that it was stuck, not that the course is complete.
TEST_F(PatrolInARoom, ACourseEndedWithTheRobotStandingIsStuck) {
  const std::string scenario =
      std::regex_replace(bundled("room4x4.scn"), std::regex("\n0 +start [^\n]*"), "\n0 start 28 28 270");
  const room_run r = patrol_in_text(scenario);
  expect_stopped_as_stuck(r, "the course ended after 41 steps with 0 cm driven: held where it stood");
  EXPECT_EQ(figure(r.summary, "distance"), 0) << r.summary;
  EXPECT_GT(figure(r.summary, "holds"), 40) << r.summary;
}

TEST_F(PatrolInARoom, ATurnAboutTowardsSomeoneBehindSweepsThemPastTheQuitInput) {
  const room_run r = patrol_in("room4x4_person.scn");
  EXPECT_EQ(r.run.result.exit_status, 0);
  EXPECT_EQ(last_of(r.run.result.lines()), "patrol ended: the quit input (the left presence input)");
  EXPECT_EQ(figure(r.summary, "warnings"), 1) << r.summary;
  EXPECT_EQ(figure(r.summary, "shots"), 0);
  EXPECT_EQ(figure(r.summary, "presence detections"), 2);  // behind, then on the left
  EXPECT_GT(count_of(r.run.frames(), "3 50 180"), 0);  // the turn about
}

TEST_F(PatrolInARoom, EverySeedCompletesTheFloorsCourse) {
  for (const char *seed : {"1", "2", "3", "4", "5"}) {
    const room_run r = patrol_in("floor.scn", seed);
    EXPECT_EQ(last_of(r.run.result.lines()), "patrol ended: the course is complete") << "seed " << seed;
    EXPECT_EQ(figure(r.summary, "shots"), 1) << "seed " << seed;
  }
}

// The start the start-pose finder names best for the hall (the walk-through
// of docs/how-to/find-a-start-pose.md), with a seed it did not try: the whole
// course.
TEST_F(PatrolInARoom, TheHallsCourseCompletesFromTheStartTheFinderNames) {
  const room_run r = patrol_in("hall6x4.scn", "100");
  EXPECT_EQ(r.run.result.exit_status, 0) << r.run.result.err;
  EXPECT_EQ(last_of(r.run.result.lines()), "patrol ended: the course is complete");
  EXPECT_EQ(figure(r.summary, "bumps"), 0) << r.summary;
}

// For tools that run many patrols: the outside commands seen (a photograph
// still marks a photo stop) but not run, and the run otherwise the same.
TEST_F(PatrolInARoom, OutsideCommandsOffAreSeenButNotRun) {
  const room_run with = patrol_in("room4x4.scn");
  const bench_run without = run_bench(PATROL_SIM, bundled("room4x4.scn"), {{"ROBOT_SIM_OUTSIDE", "off"}});
  EXPECT_EQ(without.result.exit_status, 4) << without.result.err;
  EXPECT_EQ(without.result.out, with.run.result.out);
  EXPECT_EQ(without.frames(), with.run.frames());
  EXPECT_GT(std::count_if(with.run.events.begin(), with.run.events.end(),
                          [](const std::string &e) { return e.rfind("python ", 0) == 0; }),
            0);
  for (const std::string &e : without.events) {
    EXPECT_TRUE(e.rfind("python ", 0) != 0 && e.rfind("fswebcam ", 0) != 0) << e;
  }
  std::string summary;
  for (const std::string &e : without.events) {
    if (e.find(" summary ") != std::string::npos) {
      summary = e.substr(e.find(" summary ") + 9);
    }
  }
  EXPECT_EQ(summary, with.summary);
  EXPECT_GT(figure(summary, "photographs outside warnings"), 0) << summary;

  const bench_run refused = run_bench(PATROL_SIM, bundled("room4x4.scn"), {{"ROBOT_SIM_OUTSIDE", "no"}});
  EXPECT_EQ(refused.result.exit_status, 2);
  EXPECT_EQ(refused.result.err,
            "sim: ROBOT_SIM_OUTSIDE is \"no\", expected \"off\" (outside commands seen, not run), or unset\n");
  EXPECT_TRUE(refused.frames().empty());
}

// A room of a map and a start, nothing else, is a patrol as an owner would
// run it: the battery starts full, and the sim says so; a batt line wins.
TEST_F(PatrolInARoom, AMinimalRoomStartsWithTheBatteryFullAndSaysSo) {
  const std::string room = "0 map " + std::string(ROBOT_ROOMS) + "/hall6x4.yaml\n0 start 300 100 90\n";
  const struct {
    const char *name;
    std::string scenario;
    std::string battery;
    bool said;
  } rows[] = {
      {"a map and a start", room, "battery 7.80 V at the start", true},
      {"with a batt line", room + "0 batt 700\n", "battery 7.00 V at the start", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const bench_run r = run_bench(PATROL_SIM, row.scenario, {{"ROBOT_SIM_OUTSIDE", "off"}});
    EXPECT_EQ(r.result.exit_status, 4) << r.result.err;  // stuck in the hall, as from most starts
    EXPECT_NE(r.result.out.find("patrol report: " + row.battery), std::string::npos) << r.result.out;
    EXPECT_EQ(r.result.err.find("/scenario has no batt line: the battery reads 7.80 V (full)\n") != std::string::npos,
              row.said)
        << r.result.err;
  }
}

}  // namespace
