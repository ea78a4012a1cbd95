/*
 * Runs the endless watch loop for a set number of simulated cycles and checks what it leaves in
 * the shared flags, the console and the log. A cycle scans the three forward rangers, queries the
 * board with command 6 and compares the value with 400, and also looks at the left presence input.
 * Obstacles swap security_flag for avoid_flag, while a low value or the left input sets quit_flag
 * and clears the other flags. Setting quit_flag doesn't end the loop; only the simulated deadline
 * does.
 */
#include "behaviour/sensor.h"

#include "behaviour/flag.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "tests/behaviour/behaviour_fixture.h"

namespace {

using lines = std::vector<std::string>;
using sim::rangers::kFront;
using sim::rangers::kFrontLeft;
using sim::rangers::kFrontRight;

constexpr std::int64_t kCycleUs = 850000;  // three readings with their waits, 500 ms, the query

class WatchLoop : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    // 1000 is well above the limit of 400, so the over condition stays out of tests that don't
    // lower it.
    sim::board::set_channel(6, 0, 0, 1000);
    reading(kFront, 300);
    reading(kFrontRight, 300);
    reading(kFrontLeft, 300);
  }
  // Runs the loop, which never returns, for whole cycles of simulated time.
  void run_cycles(int cycles) {
    // The extra 10 ms let the last cycle act on its query, yet are too short for another scan to
    // print anything.
    sim::set_deadline_us(sim::now_us() + cycles * kCycleUs + 10000);
    EXPECT_THROW(sensor(), sim::deadline_reached);
  }
  static void ahead(int front, int front_right, int front_left) {
    reading(kFront, front);
    reading(kFrontRight, front_right);
    reading(kFrontLeft, front_left);
  }
};

constexpr const char *kObstacle = "障害物っ！発見";

TEST_F(WatchLoop, NothingWithinFiftyLeavesTheFlags) {
  ahead(51, -1, 600);
  avoid_flag = 0;
  security_flag = 1;
  uss_dir = 6;
  run_cycles(1);
  EXPECT_EQ(console_->lines(), (lines{"3", "uss_ok", "over = 1000"}));
  EXPECT_EQ(avoid_flag, 0);
  EXPECT_EQ(security_flag, 1);
  EXPECT_EQ(uss_dir, 6);
}

struct scan_case {
  int front, front_right, front_left;
  int obstacles;  // lines printed
  int uss_dir;    // 9: unchanged
};

void PrintTo(const scan_case &c, std::ostream *os) {
  *os << c.front << " " << c.front_right << " " << c.front_left;
}

class WatchLoopScan : public WatchLoop, public ::testing::WithParamInterface<scan_case> {};

// Up to 50 counts as an obstacle, but only a reading below 30 sets uss_dir: 1 front, 2 front
// right, 6 front left. On a tie the earlier in that order wins, so 16 in front and 16 at front
// left gives 1.
INSTANTIATE_TEST_SUITE_P(Nearest, WatchLoopScan,
                         ::testing::Values(scan_case{50, 300, 300, 1, 9}, scan_case{40, 25, 25, 3, 2},
                                           scan_case{29, 16, 300, 2, 2}, scan_case{16, 300, 16, 2, 1},
                                           scan_case{30, 300, 300, 1, 9}, scan_case{300, 300, 29, 1, 6}));

TEST_P(WatchLoopScan, ObstacleAsksForAvoidanceAndTheNearestBelowThirtyNamesTheSide) {
  const scan_case &c = GetParam();
  ahead(c.front, c.front_right, c.front_left);
  uss_dir = 9;
  security_flag = 1;
  run_cycles(1);
  lines expected{"3"};
  expected.insert(expected.end(), static_cast<std::size_t>(c.obstacles), kObstacle);
  expected.push_back("over = 1000");
  EXPECT_EQ(console_->lines(), expected);
  EXPECT_EQ(avoid_flag, 1);
  EXPECT_EQ(security_flag, 0);
  EXPECT_EQ(uss_dir, c.uss_dir);
}

// 40 is an obstacle but too far to name a side, and 300 is none, so the 1 from the first cycle
// stays. A set uss_dir therefore doesn't mean that something is near now.
TEST_F(WatchLoop, SideOfAnEarlierObstacleIsKept) {
  ahead(20, 300, 300);
  sim::at_us(kCycleUs, [] { ahead(40, 300, 300); });
  sim::at_us(2 * kCycleUs, [] { ahead(300, 300, 300); });
  run_cycles(3);
  EXPECT_EQ(uss_dir, 1);
}

TEST_F(WatchLoop, OverConditionBelowFourHundred) {
  sim::board::set_channel(6, 0, 0, 399);
  avoid_flag = 1;
  warning_flag = 1;
  security_flag = 1;
  run_cycles(1);
  EXPECT_EQ(console_->lines(), (lines{"3", "uss_ok", "over = 399"}));
  EXPECT_EQ(events(), (lines{"0.800 board 6 0 0", "python ../slackbot/slack_txt_over.py"}));
  EXPECT_EQ(quit_flag, 1);
  EXPECT_EQ(security_flag, 0);
  EXPECT_EQ(warning_flag, 0);
  EXPECT_EQ(avoid_flag, 0);
}

TEST_F(WatchLoop, FourHundredIsNotOver) {
  sim::board::set_channel(6, 0, 0, 400);
  security_flag = 1;
  run_cycles(1);
  EXPECT_EQ(console_->lines(), (lines{"3", "uss_ok", "over = 400"}));
  EXPECT_EQ(quit_flag, 0);
  EXPECT_EQ(security_flag, 1);
  EXPECT_EQ(events(), lines{"0.800 board 6 0 0"});
}

// Before any reply the value reads 400, which is just not over. The 100 from the second cycle is
// still there when the board is silent in the third, so the message script runs once in each of
// those two cycles.
TEST_F(WatchLoop, NoReplyYetIsNotOverAndAStaleReplyIsTestedAgain) {
  sim::board::set_answering(false);
  sim::at_us(kCycleUs, [] {
    sim::board::set_answering(true);
    sim::board::set_channel(6, 0, 0, 100);
  });
  sim::at_us(2 * kCycleUs, [] { sim::board::set_answering(false); });
  run_cycles(3);
  EXPECT_EQ(console_->lines(), (lines{"3", "uss_ok", "over = 400", "uss_ok", "over = 100", "uss_ok", "over = 100"}));
  const lines log = events();
  EXPECT_EQ(std::count(log.begin(), log.end(), "python ../slackbot/slack_txt_over.py"), 2);
}

TEST_F(WatchLoop, QuitInputClearsTheFlagsAndTheLoopGoesOn) {
  ahead(20, 300, 300);
  presence(0, 1, 0, 0);
  human_flag = 1;
  run_flag = 1;
  run_cycles(3);
  EXPECT_EQ(quit_flag, 1);
  // avoid_flag ends at 0 although the scan finds the obstacle in all three cycles, so the clearing
  // must come after the scan. uss_dir is not among the cleared values and keeps its 1.
  for (const std::atomic<int> *v : {&run_flag, &thread_flag, &security_flag, &warning_flag, &avoid_flag, &human_flag}) {
    EXPECT_EQ(v->load(), 0);
  }
  EXPECT_EQ(uss_dir, 1);
  EXPECT_EQ(console_->lines(),
            (lines{"3", kObstacle, "over = 1000", kObstacle, "over = 1000", kObstacle, "over = 1000"}));
}

TEST_F(WatchLoop, OtherPresenceInputsDoNotQuit) {
  presence(1, 0, 1, 1);
  security_flag = 1;
  run_cycles(1);
  EXPECT_EQ(quit_flag, 0);
  EXPECT_EQ(security_flag, 1);
}

}  // namespace
