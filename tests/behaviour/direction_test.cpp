#include "behaviour/direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "link/request.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "sensing/uss.h"
#include "tests/behaviour/wall_world.h"
#include "tests/support/console_capture.h"

namespace {

using lines = std::vector<std::string>;
using sim::rangers::kLeft;
using sim::rangers::kRight;

constexpr std::int64_t kMs = 1000;

struct readings {
  int l;
  int r;
};

class Direction : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  void TearDown() override { show_console_on_failure(); }

  // The simulated robot as at power-on, with the link and the rangers open,
  // and a fresh console.
  void restart() {
    show_console_on_failure();
    console_.reset();
    sim::reset();
    {
      console_capture quiet;
      ASSERT_EQ(arduino_open(), 0);
      ASSERT_EQ(uss_init(), 0);
    }
    // A call that never returns fails the test instead of hanging it.
    sim::set_deadline_us(sim::seconds(3600));
    console_ = std::make_unique<console_capture>();
  }

  // GoogleTest reports failures on standard output, which the capture takes.
  void show_console_on_failure() {
    if (console_ == nullptr) return;
    const std::string text = console_->text();
    console_.reset();
    if (HasFailure()) std::fprintf(stderr, "%s", text.c_str());
  }

  // What the two rangers measure next; -1 makes a ranger read no value.
  static void measure(readings now) {
    sim::rangers::set_distance(kLeft, now.l < 0 ? 0 : now.l);
    sim::rangers::set_distance(kRight, now.r < 0 ? 0 : now.r);
  }

  // Readings attempt by attempt: the next pair is measured once a poll finds
  // the board stopped, that is when the attempt's wait ends. The last pair
  // stays.
  void script(std::vector<readings> pairs) {
    script_ = std::move(pairs);
    next_ = 1;
    measure(script_.front());
    sim::board::add_observer([this](const sim::board::command &c) {  // until the next reset
      if (c.cmd == board_command::kGetRunState && sim::board::run_state() == board_run_state::kIdle && next_ < script_.size()) {
        measure(script_[next_++]);
      }
    });
  }

  lines console() { return console_->lines(); }

  // The moves the board was sent, in order: "straight <speed> <cm>",
  // "rotate <speed> <degrees>", "stop <v1> <v2>".
  static lines moves() {
    lines out;
    for (const sim::board::command &c : sim::board::received()) {
      const std::string args = " " + std::to_string(c.val1) + " " + std::to_string(c.val2);
      if (c.cmd == board_command::kStop) out.push_back("stop" + args);
      if (c.cmd == board_command::kStraight) out.push_back("straight" + args);
      if (c.cmd == board_command::kRotate) out.push_back("rotate" + args);
    }
    return out;
  }

  static std::vector<std::int64_t> move_times() {
    std::vector<std::int64_t> out;
    for (const sim::board::command &c : sim::board::received()) {
      if (c.cmd >= 1 && c.cmd <= 4) out.push_back(c.t_us);
    }
    return out;
  }

  static std::vector<std::int64_t> poll_times() {
    std::vector<std::int64_t> out;
    for (const sim::board::command &c : sim::board::received()) {
      if (c.cmd == board_command::kGetRunState) out.push_back(c.t_us);
    }
    return out;
  }

  // Polls of each attempt's wait, taking every move as the start of one.
  static std::vector<int> polls_after_each_move() {
    std::vector<int> out;
    for (const sim::board::command &c : sim::board::received()) {
      if (c.cmd >= 1 && c.cmd <= 4) out.push_back(0);
      if (c.cmd == board_command::kGetRunState && !out.empty()) ++out.back();
    }
    return out;
  }

  static std::string attempt_line(int count, readings at, int dist, int angle) {
    char line[128];
    std::snprintf(line, sizeof line, "count[%2d] : dist = %3d, angle = %3d (l = %3d, r = %3d)", count, dist, angle,
                  at.l, at.r);
    return line;
  }

  std::unique_ptr<console_capture> console_;

 private:
  std::vector<readings> script_;
  std::size_t next_ = 0;
};

// The first attempt: its line, and the move it sends before its wait.
struct first_attempt_case {
  const char *name;
  int target;
  readings at;
  lines console;  // from the start line on
  lines moves;    // sent in the first attempt
};

void PrintTo(const first_attempt_case &c, std::ostream *os) { *os << c.name; }

class DirectionFirstAttempt : public Direction, public ::testing::WithParamInterface<first_attempt_case> {};

const char *const kStartDistance = "start to correct distance[100]";
const char *const kStartDirection = "start to correct direction";
const char *const kDistanceDone = "finished to correct distance";

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectionFirstAttempt,
    ::testing::Values(
        // Distance phase: a coarse turn before anything else, even at the target.
        first_attempt_case{"Diff26AtTheTargetTurnsPlus10",
                           113,
                           {126, 100},
                           {"start to correct distance[113]", "count[ 0] : dist = 113, angle =  56 (l = 126, r = 100)"},
                           {"rotate 5 10"}},
        first_attempt_case{"DiffMinus26AtTheTargetTurnsMinus10",
                           113,
                           {100, 126},
                           {"start to correct distance[113]", "count[ 0] : dist = 113, angle = -56 (l = 100, r = 126)"},
                           {"rotate 5 -10"}},
        first_attempt_case{"Diff25CorrectsTheDistance",
                           100,
                           {125, 100},
                           {kStartDistance, "count[ 0] : dist = 112, angle =  55 (l = 125, r = 100)"},
                           {"straight 15 12"}},
        first_attempt_case{"DiffMinus25CorrectsTheDistance",
                           120,
                           {100, 125},
                           {"start to correct distance[120]", "count[ 0] : dist = 112, angle = -55 (l = 100, r = 125)"},
                           {"straight 15 -8"}},
        first_attempt_case{"ThreeTooNearBacksOffThree",
                           100,
                           {97, 97},
                           {kStartDistance, "count[ 0] : dist =  97, angle =   0 (l =  97, r =  97)"},
                           {"straight 15 -3"}},
        first_attempt_case{"SeventyTooFarAdvancesFifty",
                           100,
                           {170, 170},
                           {kStartDistance, "count[ 0] : dist = 170, angle =   0 (l = 170, r = 170)"},
                           {"straight 15 50"}},
        first_attempt_case{"SeventyTooNearBacksOffFifty",
                           100,
                           {30, 30},
                           {kStartDistance, "count[ 0] : dist =  30, angle =   0 (l =  30, r =  30)"},
                           {"straight 15 -50"}},
        first_attempt_case{"TwoTooFarIsReached",
                           100,
                           {102, 102},
                           {kStartDistance, "count[ 0] : dist = 102, angle =   0 (l = 102, r = 102)", kDistanceDone,
                            kStartDirection},
                           {}},
        first_attempt_case{"AtTheTargetIsReached",
                           100,
                           {99, 101},
                           {kStartDistance, "count[ 0] : dist = 100, angle =  -6 (l =  99, r = 101)", kDistanceDone,
                            kStartDirection},
                           {}},
        first_attempt_case{"TwoTooNearIsReached",
                           100,
                           {98, 98},
                           {kStartDistance, "count[ 0] : dist =  98, angle =   0 (l =  98, r =  98)", kDistanceDone,
                            kStartDirection},
                           {}},
        first_attempt_case{"BothMissingAdvancesTwenty",
                           100,
                           {-1, -1},
                           {kStartDistance, "count[ 0] : dist = ???, angle = ??? (l =  -1, r =  -1)"},
                           {"straight 15 20"}},
        first_attempt_case{"RightMissingTurnsPlus10",
                           100,
                           {20, -1},
                           {kStartDistance, "count[ 0] : dist = ???, angle = ??? (l =  20, r =  -1)"},
                           {"rotate 5 10"}},
        first_attempt_case{"LeftMissingTurnsMinus10",
                           100,
                           {-1, 16},
                           {kStartDistance, "count[ 0] : dist = ???, angle = ??? (l =  -1, r =  16)"},
                           {"rotate 5 -10"}},
        // Direction phase: every fine turn is 5 degrees, against the sign of diff.
        first_attempt_case{"Diff2TurnsMinus5",
                           0,
                           {102, 100},
                           {kStartDirection, "count[ 0] : dist = 101, angle =   6 (l = 102, r = 100)"},
                           {"rotate 5 -5"}},
        first_attempt_case{"DiffMinus2TurnsPlus5",
                           0,
                           {100, 102},
                           {kStartDirection, "count[ 0] : dist = 101, angle =  -6 (l = 100, r = 102)"},
                           {"rotate 5 5"}},
        first_attempt_case{"Diff40TurnsMinus5",
                           -3,
                           {140, 100},
                           {kStartDirection, "count[ 0] : dist = 120, angle =  66 (l = 140, r = 100)"},
                           {"rotate 5 -5"}},
        first_attempt_case{"DiffMinus40TurnsPlus5",
                           0,
                           {100, 140},
                           {kStartDirection, "count[ 0] : dist = 120, angle = -66 (l = 100, r = 140)"},
                           {"rotate 5 5"}},
        first_attempt_case{"DirectionLeftMissingSendsNothing",
                           0,
                           {-1, 100},
                           {kStartDirection, "count[ 0] : dist = ???, angle = ??? (l =  -1, r = 100)"},
                           {}},
        first_attempt_case{"DirectionBothMissingSendsNothing",
                           0,
                           {-1, -1},
                           {kStartDirection, "count[ 0] : dist = ???, angle = ??? (l =  -1, r =  -1)"},
                           {}}),
    [](const ::testing::TestParamInfo<first_attempt_case> &info) { return std::string(info.param.name); });

TEST_P(DirectionFirstAttempt, WritesItsLineAndSendsItsMove) {
  const first_attempt_case &c = GetParam();
  measure(c.at);
  direction_correct(c.target);

  const lines out = console();
  ASSERT_GE(out.size(), c.console.size());
  EXPECT_EQ(lines(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.console.size())), c.console);

  // Moves sent before the first poll belong to the first attempt.
  const std::int64_t first_poll = poll_times().at(0);
  lines first;
  const lines all = moves();
  const std::vector<std::int64_t> times = move_times();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (times[i] < first_poll) first.push_back(all[i]);
  }
  EXPECT_EQ(first, c.moves);
}

TEST_F(Direction, WithinOneReturnsAtOnceWithoutCommandOrPoll) {
  // The printed values are cut toward zero: 50.5 gives 50, -3.37 degrees -3.
  const struct { readings at; const char *line; } cases[] = {
      {{100, 100}, "count[ 0] : dist = 100, angle =   0 (l = 100, r = 100)"},
      {{101, 100}, "count[ 0] : dist = 100, angle =   3 (l = 101, r = 100)"},
      {{50, 51}, "count[ 0] : dist =  50, angle =  -3 (l =  50, r =  51)"},
  };
  for (const auto &c : cases) {
    restart();
    measure(c.at);
    EXPECT_EQ(direction_correct(0), 0);
    EXPECT_EQ(console(), (lines{kStartDirection, c.line, "finished to correct direction"}));
    EXPECT_TRUE(sim::board::received().empty()) << c.line;
    EXPECT_EQ(sim::now_us(), 100 * kMs) << "two rangings and nothing more";
  }
}

TEST_F(Direction, ReadsTheLeftRangerFirstThenTheRight) {
  measure({100, 100});
  // Between the two readings of the first attempt both rangers change; only
  // the one read second sees the change.
  sim::at_us(25 * kMs, [] { measure({140, 140}); });
  EXPECT_EQ(direction_correct(0), 0);
  EXPECT_EQ(console(), (lines{kStartDirection, "count[ 0] : dist = 120, angle = -66 (l = 100, r = 140)",
                              "count[ 1] : dist = 140, angle =   0 (l = 140, r = 140)",
                              "finished to correct direction"}));
  EXPECT_EQ(sim::rangers::rangings(kLeft), 2);
  EXPECT_EQ(sim::rangers::rangings(kRight), 2);
}

TEST_F(Direction, ReachedDistanceHandsOverAfterAOneMillisecondPause) {
  measure({100, 100});
  EXPECT_EQ(direction_correct(100), 0);
  EXPECT_EQ(console(), (lines{kStartDistance, "count[ 0] : dist = 100, angle =   0 (l = 100, r = 100)", kDistanceDone,
                              kStartDirection, "count[ 1] : dist = 100, angle =   0 (l = 100, r = 100)",
                              "finished to correct direction"}));
  EXPECT_TRUE(moves().empty());
  // Readings 100 ms, phase pause 1 ms, wait pause 1 ms, one 50 ms poll, pause
  // 1 ms, readings 100 ms.
  EXPECT_EQ(poll_times(), (std::vector<std::int64_t>{102 * kMs}));
  EXPECT_EQ(sim::now_us(), 253 * kMs);
}

TEST_F(Direction, WaitPollsEveryFiftyOneMillisecondsUntilTheBoardStops) {
  script({{100, 120}, {100, 100}});
  EXPECT_EQ(direction_correct(0), 0);
  EXPECT_EQ(moves(), (lines{"rotate 5 5"}));
  EXPECT_EQ(move_times(), (std::vector<std::int64_t>{100 * kMs}));
  // The turn lasts 1 s, to 1100 ms; the 21st poll, at 1121 ms, finds it over.
  std::vector<std::int64_t> expected;
  for (int k = 0; k <= 20; ++k) expected.push_back((101 + 51 * k) * kMs);
  EXPECT_EQ(poll_times(), expected);
  EXPECT_EQ(sim::now_us(), 1272 * kMs);
}

TEST_F(Direction, SixteenthAttemptsMoveIsWaitedForThenTheCallFails) {
  measure({100, 110});
  EXPECT_EQ(direction_correct(0), -1);

  lines expected{kStartDirection};
  for (int count = 0; count < 16; ++count) expected.push_back(attempt_line(count, {100, 110}, 105, -30));
  expected.push_back("failed to correct");
  EXPECT_EQ(console(), expected);
  EXPECT_EQ(moves(), lines(16, "rotate 5 5"));  // and no stop at the end
  const std::int64_t last_move_end = move_times().back() + sim::seconds(1);
  EXPECT_GE(poll_times().back(), last_move_end);
  EXPECT_LT(poll_times().back(), last_move_end + 51 * kMs);
}

TEST_F(Direction, TargetZeroOrLessCorrectsOnlyTheDirection) {
  for (const int target : {0, -5}) {
    restart();
    script({{-1, -1}, {120, 100}, {-1, 100}, {100, 100}});
    EXPECT_EQ(direction_correct(target), 0);
    EXPECT_EQ(console(), (lines{kStartDirection, "count[ 0] : dist = ???, angle = ??? (l =  -1, r =  -1)",
                                      "count[ 1] : dist = 110, angle =  49 (l = 120, r = 100)",
                                      "count[ 2] : dist = ???, angle = ??? (l =  -1, r = 100)",
                                      "count[ 3] : dist = 100, angle =   0 (l = 100, r = 100)",
                                      "finished to correct direction"}))
        << "target " << target;
    EXPECT_EQ(moves(), (lines{"rotate 5 -5"})) << "target " << target;
  }
}

// No run state reported yet in a call counts as stopped: a board that never
// answers costs one poll per attempt.
TEST_F(Direction, SilentBoardFromTheStartIsNotWaitedFor) {
  sim::board::set_answering(false);
  measure({100, 110});
  EXPECT_EQ(direction_correct(0), -1);
  EXPECT_EQ(moves(), lines(16, "rotate 5 5"));
  EXPECT_EQ(polls_after_each_move(), std::vector<int>(16, 1));
  // Each attempt: readings 100 ms, pause 1 ms, poll 50 ms; 1 ms between attempts.
  EXPECT_EQ(sim::now_us(), (16 * 151 + 15) * kMs);
}

// A board that stops answering in the middle of a move is taken as stopped
// after 20 polls in a row without a reply, instead of holding the call.
TEST_F(Direction, BoardFallingSilentMidMoveNoLongerHoldsTheCall) {
  measure({150, 150});
  sim::at_us(120 * kMs, [] { sim::board::set_answering(false); });  // after the first poll's reply
  EXPECT_NO_THROW(EXPECT_EQ(direction_correct(100), -1));
  EXPECT_EQ(moves(), lines(16, "straight 15 50"));
  // First wait: the reply that reports the move, then 20 unanswered polls;
  // every later wait takes the board as stopped after its one poll.
  std::vector<int> expected(16, 1);
  expected[0] = 21;
  EXPECT_EQ(polls_after_each_move(), expected);
  EXPECT_EQ(move_times().at(1), (151 + 20 * 51 + 1 + 100) * kMs);
}

TEST_F(Direction, SilenceShorterThanTheLimitKeepsWaitingForTheMove) {
  measure({150, 150});
  // Two silences of 13 and 14 polls while the 3.33 s move runs: more than 20
  // unanswered polls together, but never 20 in a row.
  sim::at_us(120 * kMs, [] { sim::board::set_answering(false); });
  sim::at_us(800 * kMs, [] { sim::board::set_answering(true); });
  sim::at_us(1100 * kMs, [] { sim::board::set_answering(false); });
  sim::at_us(1800 * kMs, [] { sim::board::set_answering(true); });
  direction_correct(100);
  // The next attempt's move follows the poll that found the move over, then
  // 50 ms, 1 ms and the two readings.
  const std::int64_t move_end = 100 * kMs + 50 * 1000000 / 15;
  EXPECT_GE(move_times().at(1), move_end + 151 * kMs);
  EXPECT_LT(move_times().at(1), move_end + (51 + 151) * kMs);
}

TEST_F(Direction, AnsweringBoardReportingALongMoveIsWaitedForToTheEnd) {
  request_set_runmode(1, 1, 100);  // 100 s on the board, far beyond the silence limit
  measure({100, 100});
  EXPECT_EQ(direction_correct(100), 0);
  const lines out = console();
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[4], "count[ 1] : dist = 100, angle =   0 (l = 100, r = 100)");
  EXPECT_GE(poll_times().back(), sim::seconds(100));
  EXPECT_LT(poll_times().back(), sim::seconds(100) + 51 * kMs);
  EXPECT_EQ(moves(), (lines{"straight 1 100"}));  // only the one sent before the call
}

// The robot in front of a flat wall: moves change what the rangers measure.
TEST_F(Direction, AlignsAgainstAWall) {
  const struct { double distance, angle; int target; } starts[] = {
      {130, 10, 60}, {80, -12, 0}, {45, 4, 110}, {300, -20, 200}};
  for (const auto &s : starts) {
    restart();
    wall_world world(s.distance, s.angle);
    ASSERT_EQ(direction_correct(s.target), 0) << s.distance << " cm, " << s.angle << " degrees";
    // The direction is reached: the beams agree within 1 cm, and the robot
    // stands within 6.7 degrees (a true difference under 2 cm) of square.
    EXPECT_LE(std::abs(world.left() - world.right()), 1) << s.distance << " cm, " << s.angle << " degrees";
    EXPECT_LT(std::abs(world.angle()), 6.7) << s.distance << " cm, " << s.angle << " degrees";
    if (s.target > 0) {
      const double along_heading = world.distance() / std::cos(s.angle * std::acos(-1.0) / 180.0);
      EXPECT_NEAR(along_heading, s.target, 3.0) << s.distance << " cm, " << s.angle << " degrees";
    }
    // Straight moves come first, turns after; the phase never goes back.
    const lines sent = moves();
    bool turned = false;
    for (const std::string &m : sent) {
      turned = turned || m.rfind("rotate", 0) == 0;
      EXPECT_FALSE(turned && m.rfind("straight", 0) == 0) << m;
    }
    EXPECT_EQ(console().back(), "finished to correct direction");
  }
}

TEST_F(Direction, WallOutOfRangeIsApproachedTwentyAtATime) {
  wall_world world(640, 0);
  EXPECT_EQ(direction_correct(400), 0);
  EXPECT_EQ(moves(), (lines{"straight 15 20", "straight 15 20", "straight 15 50", "straight 15 50",
                            "straight 15 50", "straight 15 50"}));
  EXPECT_DOUBLE_EQ(world.distance(), 400);
  const lines out = console();
  EXPECT_EQ(out.at(1), "count[ 0] : dist = ???, angle = ??? (l =  -1, r =  -1)");
  EXPECT_EQ(out.at(3), "count[ 2] : dist = 600, angle =   0 (l = 600, r = 600)");
}

}  // namespace
