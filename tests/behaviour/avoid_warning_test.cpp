#include <functional>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "platform/sim/board.h"
#include "platform/sim/sim.h"
#include "tests/behaviour/behaviour_fixture.h"

namespace {

using lines = std::vector<std::string>;

class Avoid : public BehaviourTest, public ::testing::WithParamInterface<std::pair<int, lines>> {};

INSTANTIATE_TEST_SUITE_P(
    EachSide, Avoid,
    ::testing::Values(
        std::pair<int, lines>{1, {"0.000 board 1 0 0", "0.000 board 2 30 -30"}},
        std::pair<int, lines>{2, {"0.000 board 1 0 0", "0.000 board 3 50 -44", "1.300 board 2 30 -45",
                                  "2.800 board 3 50 45"}},
        std::pair<int, lines>{6, {"0.000 board 1 0 0", "0.000 board 3 50 45", "1.300 board 2 30 -45",
                                  "2.800 board 3 50 -44"}},
        std::pair<int, lines>{0, {"0.000 board 1 0 0"}}, std::pair<int, lines>{3, {"0.000 board 1 0 0"}},
        std::pair<int, lines>{4, {"0.000 board 1 0 0"}}, std::pair<int, lines>{5, {"0.000 board 1 0 0"}}));

TEST_P(Avoid, BacksAwayByTheManoeuvreOfTheSideThenHandsBackToThePatrol) {
  uss_dir = GetParam().first;
  avoid_flag = 1;
  security_flag = 0;
  run_avoid();
  EXPECT_EQ(events(), GetParam().second);
  const std::int64_t waits = GetParam().second.size() == 2 ? 1000000 : GetParam().second.size() == 4 ? 4100000 : 0;
  EXPECT_EQ(sim::now_us(), waits);
  EXPECT_EQ(avoid_flag, 0);
  EXPECT_EQ(security_flag, 1);
  EXPECT_EQ(console_->text(), "");
}

TEST_F(BehaviourTest, TurnToAPersonOnlyWhenBehind) {
  const struct { int direction, mode; bool turns; } cases[] = {
      {4, 1, true}, {4, 4, true}, {1, 4, false}, {0, 1, false}, {1, 1, false}};
  for (const auto &c : cases) {
    forget();
    const std::int64_t before = sim::now_us();
    run_human(c.direction, c.mode);
    EXPECT_EQ(frames(), c.turns ? lines{"3 50 180"} : lines{}) << c.direction << " " << c.mode;
    EXPECT_EQ(sim::now_us() - before, c.turns ? 4400000 : 0);
  }
  EXPECT_EQ(console_->text(), "");
}

TEST_F(BehaviourTest, TurnWithAnUnknownModeIsAnError) {
  run_human(4, 2);
  EXPECT_EQ(console_->text(), "human_rot error!!!!!!!!!");
  EXPECT_EQ(events(), lines{});
}

class Warning : public BehaviourTest {
 protected:
  // A warning is in progress: a search outside it has just confirmed a person.
  void SetUp() override {
    BehaviourTest::SetUp();
    warning_flag = 1;
    security_flag = 0;
    human_flag = 0;
  }
  // The person stays in front (1), behind (4) or is gone (0) for the search.
  static void person(int side) { presence(side == 1 ? 1 : 0, 0, 0, side == 4 ? 1 : 0); }
};

const std::string kShotLine = "霊丸!!!!!!!!!!!!!!!!!!!!!!!!!";

TEST_F(Warning, FirstPassTurnsToAPersonBehindAndFiresTheShot) {
  humanDir = 4;
  person(4);
  run_warning();
  EXPECT_EQ(events(), (lines{"0.000 board 9 1 0", "python ../slackbot/slack_txt_warning.py", "0.050 board 8 1 0",
                             "0.050 board 13 1 0", "0.050 board 3 50 180", "fswebcam -r 320x240 ./img/test1.jpg",
                             "python ../slackbot/slack_img.py", "picture photo 1", "6.650 board 9 2 0",
                             "6.700 board 5 0 0"}));
  EXPECT_EQ(sim::now_us(), 6700000);  // 50 ms, 4.4 s turn, 200 ms search, 2 s, 50 ms
  EXPECT_EQ(rotation, 4);
  EXPECT_EQ(humanDir, 4);
  EXPECT_EQ(human_flag, 1);
  EXPECT_EQ(warning_first_flag, 0);
  EXPECT_EQ(warning_flag, 1);
  const lines out = console_->lines();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), kShotLine);
  EXPECT_EQ(sim::board::shots(), 1);
}

TEST_F(Warning, LaterPassesWithThePersonStillThereLightTheLedInstead) {
  humanDir = 4;
  person(4);
  run_warning();
  forget();
  rotation = 4;
  run_warning();  // the person is confirmed again: no turn, no shot
  EXPECT_EQ(frames(), (lines{"9 1 0", "8 1 0", "13 1 0", "9 1 0"}));
  EXPECT_EQ(rotation, 4);
  EXPECT_EQ(sim::board::shots(), 1);
  const lines out = console_->lines();
  EXPECT_EQ(std::count(out.begin(), out.end(), kShotLine), 1);
}

TEST_F(Warning, ThePassThatMissesThePersonEndsTheWarningAndTurnsBack) {
  humanDir = 4;
  person(4);
  run_warning();
  person(0);
  forget();
  // The flags are written before the outputs are switched off.
  std::vector<int> flags_at_io_off;
  const int watch = sim::board::add_observer([&](const sim::board::command &c) {
    if (c.cmd == board_command::kIo && c.val1 == 0) {
      flags_at_io_off = {avoid_flag, warning_flag, security_flag};
    }
  });
  run_warning();
  sim::board::remove_observer(watch);
  EXPECT_EQ(frames(), (lines{"9 1 0", "8 1 0", "13 1 0", "8 0 0", "13 0 0", "3 50 180"}));
  EXPECT_EQ(flags_at_io_off, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(rotation, 0);
  EXPECT_EQ(humanDir, 0);
  EXPECT_EQ(human_flag, 0);
  EXPECT_EQ(sim::board::led(), 1);  // the LED keeps the last value sent
}

TEST_F(Warning, PersonInFrontIsNotTurnedToNorTurnedBackFrom) {
  humanDir = 1;
  person(1);
  run_warning();
  EXPECT_EQ(rotation, 1);
  person(0);
  run_warning();
  EXPECT_EQ(frames(), (lines{"9 1 0", "8 1 0", "13 1 0", "9 2 0", "5 0 0", "9 1 0", "8 1 0", "13 1 0", "8 0 0",
                             "13 0 0"}));
  EXPECT_EQ(rotation, 0);
  EXPECT_EQ(security_flag, 1);
}

TEST_F(Warning, PersonGoneAtTheFirstPassTurnsAboutAndBackInOnePass) {
  humanDir = 4;
  person(0);
  run_warning();
  EXPECT_EQ(frames(), (lines{"9 1 0", "8 1 0", "13 1 0", "3 50 180", "8 0 0", "13 0 0", "3 50 180"}));
  EXPECT_EQ(warning_flag, 0);
  EXPECT_EQ(security_flag, 1);
  EXPECT_EQ(avoid_flag, 0);
  EXPECT_EQ(rotation, 0);
  EXPECT_EQ(warning_first_flag, 1);  // no shot was fired
}

TEST_F(Warning, ShotIsFiredOncePerRunEvenAcrossWarnings) {
  humanDir = 1;
  person(1);
  run_warning();  // shot
  person(0);
  run_warning();  // ends
  flag_init();
  warning_flag = 1;
  person(1);
  run_warning();  // a new warning, confirmed: LED 1, no shot
  EXPECT_EQ(sim::board::shots(), 1);
  EXPECT_EQ(warning_first_flag, 0);
}

}  // namespace
