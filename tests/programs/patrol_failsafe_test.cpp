// The patrol's failsafes at their edges, each on a whole patrol against
// scripted devices: a fault just short of what a rule waits for changes
// nothing, the fault itself ends the patrol (or is ridden out) as the rule
// says, with the report and the robot stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

// Nothing over on channel 6, the battery full, walls at 100 cm on both
// sides; a front reading that changes every few seconds, as it does when
// the robot drives (readings that never change would be a robot that is
// stuck).
std::string quiet(int until_s) {
  std::string s = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n";
  for (int t = 0; t < until_s; t += 4) {
    s += std::to_string(t) + " ranger f " + std::to_string(t % 8 == 0 ? 250 : 240) + "\n";
  }
  return s + std::to_string(until_s) + " end\n";
}

bench_run patrol(const std::string &scenario, const std::map<std::string, std::string> &settings = {}) {
  return run_bench(PATROL_SIM, scenario, settings);
}

// The time of the first trace line at or after from_s that holds what.
double first_time(const lines &events, const std::string &what, double from_s = 0) {
  for (const std::string &e : events) {
    if (board_frame_at(e) != std::string::npos && e.find(what) != std::string::npos) {
      const double t = std::stod(e.substr(0, e.find(' ')));
      if (t >= from_s) {
        return t;
      }
    }
  }
  return -1;
}

struct edge_case {
  const char *name;
  std::string scenario;
  int status;             // the exit status: 0 still patrolling (or ended so), 4 ended by the failsafe
  std::string last_line;  // "" when the patrol is still on at the scenario's end
  const char *line;       // a console line the run must print once, or nullptr
  double stop_from_s;     // the end's stop frame within [stop_from_s, stop_until_s], when ended
  double stop_until_s;
};

void PrintTo(const edge_case &c, std::ostream *os) { *os << c.name; }

class FailsafeEdges : public ::testing::TestWithParam<edge_case> {};

const std::string kSilent = "patrol ended: the board does not answer (no reply for 3.0 s)";

INSTANTIATE_TEST_SUITE_P(
    Rules, FailsafeEdges,
    ::testing::Values(
        // The board does not answer: one reply missing is nothing; 3 s of
        // them end the patrol within the next query.
        edge_case{"OneReplyMissing", quiet(20) + "10 board silent\n10.6 board answering\n", 0, "", nullptr, 0, 0},
        edge_case{"TwoSecondsWithoutAReply", quiet(20) + "10 board silent\n12 board answering\n", 0, "", nullptr, 0,
                  0},
        edge_case{"ThreeSecondsWithoutAReply", quiet(30) + "10 board silent\n", 4, kSilent, nullptr, 13, 14.1},
        edge_case{"ABoardThatBootsInTwoSeconds", quiet(10) + "0 boot 2\n", 0, "", nullptr, 0, 0},
        // The link hangs up: back within the wait, the patrol goes on; not
        // back, it ends 30 s later.
        edge_case{"UnpluggedAndBackIn5s", quiet(40) + "10 board unplugged\n15 board plugged\n", 0, "",
                  nullptr, 0, 0},
        edge_case{"UnpluggedForGood", quiet(60) + "10 board unplugged\n", 4,
                  "patrol ended: the board is gone (no answer within 30.0 s of the link's hang-up)",
                  "patrol: failsafe: the link hung up; opening it again every 2.0 s for up to 30.0 s", 0, 0},
        // A ranger: back before its identification is asked again, or with
        // nothing in its window, it is no fault; failing, it ends the patrol.
        edge_case{"RangerBackBeforeTheRecheck", quiet(20) + "10 ranger f fail\n10.4 ranger f ok\n", 0, "", nullptr,
                  0, 0},
        edge_case{"RangerWithNothingInItsWindow", quiet(20) + "10 ranger f 700\n", 0, "", nullptr, 0, 0},
        edge_case{"RangerFailing", quiet(20) + "10 ranger fr fail\n", 4,
                  "patrol ended: the front right ranger (0x75) does not answer", nullptr, 10, 13},
        // Stuck: readings that never change while the robot drives 40 steps.
        edge_case{"ReadingsThatNeverChange", "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n90 end\n",
                  4,
                  "patrol ended: stuck (the front rangers read the same after 40 forward steps in a row: the wheels "
                  "slip, or something holds the robot)",
                  nullptr, 40, 60},
        // A presence input high for less than the rule's time is a warning
        // that ends; past it, the patrol ends.
        edge_case{"FrontInputHighFor100s", quiet(150) + "0 pin 18 1\n100 pin 18 0\n", 0, "",
                  "patrol: failsafe cleared: the warning ended", 0, 0},
        edge_case{"BackInputHighFor2Minutes", quiet(150) + "0 pin 26 1\n", 4,
                  "patrol ended: the back presence input high for 120 s (a person standing there, or a stuck input)",
                  nullptr, 120, 122}),
    [](const ::testing::TestParamInfo<edge_case> &info) { return std::string(info.param.name); });

TEST_P(FailsafeEdges, EndOrGoOnAsTheRuleSays) {
  const edge_case &c = GetParam();
  const bench_run run = patrol(c.scenario);
  const lines out = run.result.lines();
  EXPECT_EQ(run.result.exit_status, c.status) << run.result.err;
  if (c.last_line.empty()) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind("patrol ended", 0), std::string::npos) << out.back();
    EXPECT_GT(count_of(run.frames(), "2 30 30"), 5);  // it patrols
  } else {
    EXPECT_EQ(last_of(out), c.last_line);
    EXPECT_EQ(report_problem(out, run.events), "");
  }
  if (c.line != nullptr) {
    EXPECT_EQ(count_of(out, c.line), 1) << c.line;
  }
  if (c.stop_until_s > 0) {
    const lines f = run.frames();
    ASSERT_TRUE(ends_with(f, kStopAndOff));
    const double stop_s = first_time(run.events, "board 1 0 0", c.stop_from_s);
    EXPECT_GE(stop_s, c.stop_from_s);
    EXPECT_LE(stop_s, c.stop_until_s);
  }
}

TEST(Failsafes, ABoardThatBootsIsWaitedForBeforeTheFirstMove) {
  const bench_run run = patrol(quiet(10) + "0 boot 2\n");
  // Battery queries until the board answers, then the course's first stop.
  const double first_move = first_time(run.events, "board 1 0 0");
  EXPECT_GE(first_move, 2.0);
  EXPECT_LT(first_move, 2.5);
  EXPECT_EQ(count_of(run.result.lines(), "patrol: battery 7.80 V"), 1);
}

TEST(Failsafes, AHungUpLineIsOpenedAgainAndThePatrolGoesOnWhereItWas) {
  const bench_run run = patrol(quiet(40) + "10 board unplugged\n15 board plugged\n");
  const lines out = run.result.lines();
  ASSERT_EQ(count_of(out, "patrol: failsafe: the link hung up; opening it again every 2.0 s for up to 30.0 s"), 1);
  const auto back = std::find_if(out.begin(), out.end(), [](const std::string &l) {
    return l.rfind("patrol: failsafe cleared: the board answers again after ", 0) == 0;
  });
  ASSERT_NE(back, out.end());
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string &l) { return l.rfind("patrol: failsafe cleared:", 0) == 0; }),
            1);
  // One notice when it hung up, one when the board was back.
  EXPECT_EQ(count_of(run.events,
                     "python ../slackbot/slack_txt_patrol.py Patrol failsafe: the link hung up; opening it again "
                     "every 2.0 s for up to 30.0 s"),
            1);
  // Steps again after the board was back, and the watch loop's queries.
  EXPECT_GT(first_time(run.events, "board 2 30 30", 15), 15);
  EXPECT_GT(first_time(run.events, "board 6 0 0", 15), 15);
}

TEST(Failsafes, AWarningGetsOneNoticeAndOnePhotographAMinute) {
  // Someone stays in front from the first photo stop on, for 100 s.
  const bench_run run = patrol(quiet(150) + "0 pin 18 1\n100 pin 18 0\n");
  const long notices = count_of(run.events, "python ../slackbot/slack_txt_warning.py");
  const long photographs = count_of(run.events, "fswebcam -r 320x240 ./img/test1.jpg");
  // The warning lasts from about 24 s to 100 s: two intervals of a minute.
  EXPECT_EQ(notices, 2);
  EXPECT_LE(photographs, 1 + 2 + 3);  // the photo stop before it, the warning's two, the photo stops after
  EXPECT_EQ(count_of(run.result.lines(),
                     "patrol: failsafe: the warning goes on; its notices and photographs are limited to one in 60 s"),
            1);
}

}  // namespace
