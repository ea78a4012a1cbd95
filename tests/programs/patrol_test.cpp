// patrol end to end on the simulated robot: the program built for the sim,
// run as its own process against scenarios, seen from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

// Nothing over on channel 6, the battery full, walls at 100 cm on both sides.
const std::string kQuiet = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n";

bench_run patrol(const std::string &scenario, const std::map<std::string, std::string> &settings = {}) {
  return run_bench(PATROL_SIM, scenario, settings);
}

bench_run bundled(std::uint64_t seed) {
  return patrol(read_file(PATROL_SCENARIO), {{"ROBOT_SIM_SEED", std::to_string(seed)}});
}


TEST(Patrol, TheBundledCourseRunsEveryBehaviourAndEndsInLegFour) {
  const bench_run run = bundled(0);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.err, "");
  const lines out = run.result.lines();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(last_of(out), "patrol ended: the course is complete");
  for (const char *leg : {"run_way = 1", "run_way=2", "run_way=3", "run_way=4"}) {
    EXPECT_GT(count_of(out, leg), 0) << leg;
  }
  const lines f = run.frames();
  EXPECT_EQ(count_of(f, "2 30 -30"), 1);  // the avoidance backs off once
  EXPECT_EQ(count_of(f, "5 0 0"), 1);     // one shot
  EXPECT_EQ(count_of(out, "霊丸!!!!!!!!!!!!!!!!!!!!!!!!!"), 1);
  EXPECT_EQ(count_of(f, "3 50 180"), 3);  // the warning's turn and turn back, the turn into leg 3
  // The photo stops and the warning's first photograph: its second pass, a
  // few seconds later, sends no photograph (one a minute during a warning).
  const std::string stops = "photo stops ";
  const auto report = std::find_if(out.begin(), out.end(), [&](const std::string &l) {
    return l.rfind("patrol report: legs reached", 0) == 0;
  });
  ASSERT_NE(report, out.end());
  const long photo_stops = std::atol(report->c_str() + report->find(stops) + stops.size());
  EXPECT_GE(photo_stops, 3);
  EXPECT_EQ(count_of(run.events, "fswebcam -r 320x240 ./img/test1.jpg"), photo_stops + 1);
  EXPECT_EQ(count_of(run.events, "python ../slackbot/slack_txt_warning.py"), 1);
  EXPECT_TRUE(ends_with(f, kStopAndOff));
  // The course moved on after the avoidance and after the warning.
  const auto back_off = std::find(f.begin(), f.end(), "2 30 -30");
  const auto shot = std::find(f.begin(), f.end(), "5 0 0");
  EXPECT_NE(std::find(back_off, f.end(), "2 30 30"), f.end());
  EXPECT_NE(std::find(shot, f.end(), "2 30 30"), f.end());
}

TEST(Patrol, TheSameSeedGivesTheSameRunAndEverySeedCompletesTheCourse) {
  const bench_run first = bundled(3);
  const bench_run again = bundled(3);
  EXPECT_EQ(first.result.out, again.result.out);
  EXPECT_EQ(first.events, again.events);
  std::set<lines> runs;
  for (std::uint64_t seed = 0; seed < 12; ++seed) {
    const bench_run run = bundled(seed);
    ASSERT_EQ(run.result.exit_status, 0) << "seed " << seed;
    ASSERT_EQ(last_of(run.result.lines()), "patrol ended: the course is complete") << "seed " << seed;
    ASSERT_EQ(count_of(run.frames(), "5 0 0"), 1) << "seed " << seed;
    runs.insert(run.events);
  }
  EXPECT_GT(runs.size(), 1u);  // the seeds do interleave the two threads differently
}

TEST(Patrol, AnObstacleInLegOneIsAvoidedAndThePatrolGoesOn) {
  const bench_run run = patrol(kQuiet + "3 ranger f 20\n3.8 ranger f 250\n12 end\n");
  const lines f = run.frames();
  const auto back_off = std::find(f.begin(), f.end(), "2 30 -30");
  ASSERT_NE(back_off, f.end());
  ASSERT_NE(back_off, f.begin());
  EXPECT_EQ(*(back_off - 1), "1 0 0");  // stopped first
  EXPECT_NE(std::find(back_off, f.end(), "2 30 30"), f.end());
  EXPECT_EQ(count_of(run.result.lines(), "障害物っ！発見"), 1);
}

// At the first photo stop someone stands ahead and an obstacle is 25 cm
// ahead: the avoidance comes first, a matter of safety, and the warning
// waits for it. The back-off is on the line before the patrol lamp goes on.
TEST(Patrol, AnObstacleAtAPhotoStopThatFindsAPersonIsAvoidedBeforeTheWarning) {
  for (const char *seed : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    const bench_run run =
        patrol(kQuiet + "23 pin 18 1\n23 ranger f 25\n32 pin 18 0\n40 end\n", {{"ROBOT_SIM_SEED", seed}});
    const lines f = run.frames();
    const auto lamp_on = std::find(f.begin(), f.end(), "13 1 0");
    ASSERT_NE(lamp_on, f.end()) << "no warning";
    EXPECT_NE(std::find(f.begin(), lamp_on, "2 30 -30"), lamp_on) << "no back-off before the warning";
  }
}

struct ending_case {
  const char *name;
  std::string scenario;
  std::map<std::string, std::string> settings;
  const char *last_line;
  const char *notice;  // the outside command run for it, if any
  int status;          // 0, or 4 for an end by a failsafe
};

void PrintTo(const ending_case &c, std::ostream *os) { *os << c.name; }

class PatrolEnds : public ::testing::TestWithParam<ending_case> {};

INSTANTIATE_TEST_SUITE_P(
    Causes, PatrolEnds,
    ::testing::Values(
        ending_case{"OverCondition", kQuiet + "5 channel 6 0 0 399\n60 end\n", {},
                    "patrol ended: the over condition (sensor channel 6 below 400)",
                    "python ../slackbot/slack_txt_over.py", 0},
        ending_case{"QuitInput", kQuiet + "5 pin 12 1\n60 end\n", {},
                    "patrol ended: the quit input (the left presence input)", nullptr, 0},
        // Without a channel line the board's channel 6 is quiet: no false over.
        ending_case{"QuitInputWithoutAChannelLine", "0 batt 780\n0 ranger r 100\n0 ranger l 100\n5 pin 12 1\n60 end\n",
                    {}, "patrol ended: the quit input (the left presence input)", nullptr, 0},
        // A reading exactly at the level is not below it.
        ending_case{"QuitInputWithTheBatteryAtItsLevel", kQuiet + "0 batt 750\n15 pin 12 1\n60 end\n",
                    {{"ROBOT_BATTERY_LOW", "7.5"}}, "patrol ended: the quit input (the left presence input)", nullptr, 0},
        ending_case{"BatteryLowAtAPhotoStop", kQuiet + "10 batt 700\n60 end\n", {{"ROBOT_BATTERY_LOW", "7.5"}},
                    "patrol ended: battery low (7.00 V, below 7.50 V)", "python ../slackbot/slack_txt_batt.py", 4},
        ending_case{"BatteryLowAtStart", kQuiet + "0 batt 640\n60 end\n", {{"ROBOT_BATTERY_LOW", "7"}},
                    "patrol ended: battery low (6.40 V, below 7.00 V)", "python ../slackbot/slack_txt_batt.py", 4},
        ending_case{"TimeLimit", kQuiet + "60 end\n", {{"ROBOT_PATROL_LIMIT", "0.25"}},
                    "patrol ended: the time limit (0.25 min)",
                    "python ../slackbot/slack_txt_patrol.py Patrol stopped by a failsafe: the time limit (0.25 min)", 4}),
    [](const ::testing::TestParamInfo<ending_case> &info) { return std::string(info.param.name); });

TEST_P(PatrolEnds, StopsTheRobotSwitchesItsOutputsOffAndSaysWhy) {
  const bench_run run = patrol(GetParam().scenario, GetParam().settings);
  EXPECT_EQ(run.result.exit_status, GetParam().status);
  EXPECT_EQ(last_of(run.result.lines()), GetParam().last_line);
  EXPECT_EQ(report_problem(run.result.lines(), run.events), "");
  EXPECT_TRUE(ends_with(run.frames(), kStopAndOff));
  if (GetParam().notice != nullptr) {
    EXPECT_EQ(count_of(run.events, GetParam().notice), 1);
  }
  EXPECT_EQ(count_of(run.events, "python ../slackbot/slack_txt_batt.py"),
            std::string(GetParam().name).find("Battery") == 0 ? 1 : 0);
}

// The time in ms of a trace line "<seconds> board ...".
long ms_of(const std::string &event) { return std::lround(std::stod(event.substr(0, event.find(' '))) * 1000); }

TEST(Patrol, TheQuitInputStopsTheRobotTheMomentTheWatchLoopSeesIt) {
  // The watch loop reads the quit input right after its channel 6 reply,
  // 50 ms after the query; the robot is stopped in the middle of a step.
  const bench_run run = patrol(kQuiet + "4.5 pin 12 1\n60 end\n");
  long last_query_ms = -1;
  long stop_ms = -1;
  for (const std::string &e : run.events) {
    if (e.find(" board 6 0 0") != std::string::npos) {
      last_query_ms = ms_of(e);
    } else if (e.find(" board 1 0 0") != std::string::npos && ms_of(e) > 1000) {  // not run_init's
      stop_ms = ms_of(e);
      break;
    }
  }
  ASSERT_GT(last_query_ms, 4500);
  ASSERT_GT(stop_ms, last_query_ms);
  EXPECT_EQ(stop_ms, last_query_ms + 50);
  EXPECT_EQ(last_of(run.result.lines()), "patrol ended: the quit input (the left presence input)");
}

TEST(Patrol, AFailedBatteryReadingIsNotALowBattery) {
  // The board does not answer around the first photo stop's reading (at
  // about 29 s), for less than the failsafe waits.
  const bench_run run =
      patrol(kQuiet + "28.5 board silent\n30.3 board answering\n34 end\n", {{"ROBOT_BATTERY_LOW", "7.5"}});
  const lines out = run.result.lines();
  EXPECT_EQ(count_of(out, "patrol: battery not read (no reply)"), 1);
  EXPECT_EQ(count_of(out, "patrol: battery 7.80 V"), 1);  // at start
  EXPECT_EQ(count_of(run.events, "python ../slackbot/slack_txt_batt.py"), 0);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(last_of(out).find("patrol ended"), std::string::npos);  // still patrolling at the scenario's end
  EXPECT_GT(count_of(out, "run_way = 1"), 20);
}

struct startup_case {
  const char *name;
  std::string scenario;
  std::map<std::string, std::string> settings;
  int status;
  const char *last_line;
};

void PrintTo(const startup_case &c, std::ostream *os) { *os << c.name; }

class PatrolStart : public ::testing::TestWithParam<startup_case> {};

INSTANTIATE_TEST_SUITE_P(
    Faults, PatrolStart,
    ::testing::Values(
        startup_case{"NoGpio", "0 gpio missing\n", {}, 255, "failed to open GPIO"},
        startup_case{"NoFrontLeftRanger", "0 ranger fl absent\n", {}, 255,
                     "patrol not started: no answer from the front left ranger (0x74)"},
        startup_case{"TwoRangersWrong", "0 ranger f id 5\n0 ranger r fail\n", {}, 255,
                     "patrol not started: no answer from the front ranger (0x70) and the right ranger (0x73)"},
        startup_case{"NoBoard", "0 board unplugged\n", {}, 255, "failed to open Arduino"},
        startup_case{"ABoardThatDoesNotAnswer", "0 board silent\n", {}, 255,
                     "patrol not started: the board does not answer (no reply within 5.0 s of opening the link)"},
        startup_case{"ABoardThatBootsTooLong", "0 boot 5.5\n", {}, 255,
                     "patrol not started: the board does not answer (no reply within 5.0 s of opening the link)"},
        startup_case{"BadTimeLimit", "", {{"ROBOT_PATROL_LIMIT", "1h"}}, 255,
                     "patrol not started: ROBOT_PATROL_LIMIT is \"1h\", expected minutes above 0, at most 120"},
        startup_case{"TimeLimitTooLong", "", {{"ROBOT_PATROL_LIMIT", "121"}}, 255,
                     "patrol not started: ROBOT_PATROL_LIMIT is \"121\", expected minutes above 0, at most 120"},
        startup_case{"BadBatterySetting", "", {{"ROBOT_BATTERY_LOW", "7,2"}}, 255,
                     "patrol not started: ROBOT_BATTERY_LOW is \"7,2\", expected volts such as 7.2"}),
    [](const ::testing::TestParamInfo<startup_case> &info) { return std::string(info.param.name); });

TEST_P(PatrolStart, ARobotThatCannotPatrolEndsBeforeAnythingMoves) {
  const bench_run run = patrol(GetParam().scenario + "8 end\n", GetParam().settings);
  EXPECT_EQ(run.result.exit_status, GetParam().status);
  EXPECT_EQ(last_of(run.result.lines()), GetParam().last_line);
  // Nothing but the battery queries that wait for the board to answer.
  lines sent = run.frames();
  sent.erase(std::remove(sent.begin(), sent.end(), "12 0 0"), sent.end());
  EXPECT_EQ(sent, lines{});
}

TEST(Patrol, AMissingBackRangerIsSaidAndThePatrolGoesOn) {
  const bench_run run = patrol(kQuiet + "0 ranger b absent\n3 end\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(count_of(run.result.lines(),
                     "patrol: no answer from the back ranger (0x71); no behaviour reads it, the patrol goes on"),
            1);
  EXPECT_GT(count_of(run.frames(), "2 30 30"), 0);
}

// Every simulated run ends with a line that runs it again: pasted in the same
// working directory, it gives the same run, with the same schedule digest.
TEST(Patrol, EveryRunSaysHowToRunItAgain) {
  const robot_workdir dir("rerun");
  write_file(dir.root + "/scenario", read_file(PATROL_SCENARIO));
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_SEED"] = "5";
  env["ROBOT_PATROL_LIMIT"] = "30";
  const program_result first = run_program(PATROL_SIM, env, dir.work);
  ASSERT_EQ(last_of(first.lines()), "patrol ended: the course is complete");
  ASSERT_EQ(first.rerun.rfind("ROBOT_SIM_SEED=5 ROBOT_SIM_SCENARIO=" + dir.root + "/scenario ROBOT_PATROL_LIMIT=30 ", 0),
            0u)
      << first.rerun;
  if (programs_run_under_an_emulator()) {
    GTEST_SKIP() << "the line names a program of the robot's processor, which this machine's shell cannot start";
  }
  // The line itself, through a shell, without the settings it names.
  const program_result again =
      run_program("/bin/sh", std::vector<std::string>{"-c", first.rerun},
                  {{"PATH", env["PATH"]}, {"ROBOT_TEST_LOG", dir.log}, {"ROBOT_SIM_SEED", ""},
                   {"ROBOT_SIM_SCENARIO", ""}, {"ROBOT_PATROL_LIMIT", ""}},
                  dir.work);
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(again.rerun, first.rerun);  // the same digest
}

TEST(Patrol, ARunTheScenarioEndsSaysHowToRunItAgainToo) {
  const bench_run ended = patrol(kQuiet + "3 end\n");
  EXPECT_EQ(ended.result.rerun.rfind("ROBOT_SIM_SEED=0 ROBOT_SIM_SCENARIO=", 0), 0u) << ended.result.rerun;
  EXPECT_NE(ended.result.rerun.find("  # sim: this run again; schedule digest "), std::string::npos);
}

// The seed is a whole number in decimal and nothing else: white space, a
// sign or a trailing word is refused before anything moves.
TEST(Patrol, ASeedThatIsNotAWholeNumberIsRefused) {
  for (const char *seed : {"-1", "+3", " 7", "\t7", "\n7", "7x", "0x10", "18446744073709551616"}) {
    const bench_run run = patrol(kQuiet + "3 end\n", {{"ROBOT_SIM_SEED", seed}});
    EXPECT_EQ(run.result.exit_status, 2) << seed;
    EXPECT_NE(run.result.err.find("sim: ROBOT_SIM_SEED is"), std::string::npos) << seed << ": " << run.result.err;
    EXPECT_EQ(run.frames(), lines{}) << seed;
  }
}

}  // namespace
