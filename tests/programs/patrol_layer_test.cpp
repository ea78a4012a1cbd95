// The patrol's layer at its link, in one process with the simulated robot:
// the wraps of the queries and the readings as the failsafes see them, with
// the board and the rangers scripted from moment to moment. (What ends a
// patrol is tested on whole patrols: here nothing ends one.)
#include <gtest/gtest.h>

#include <unistd.h>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "link/request.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/ranger_watch.h"
#include "sensing/uss.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

namespace {

class PatrolLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    const console_capture quiet;
    arduino_open();
    uss_init();
    sim::board::set_channel(6, 0, 0, 1000);
    sensor_data d{};
    request_get_sensor(6, &d);  // the replies so far are at or above 400
    forget_nearness();           // what an earlier test's readings left
  }
  void TearDown() override { sim::reset(); }

  // Channel 6 reads z until after_ms from now, then later_z.
  static void channel6(int z, int after_ms, int later_z) {
    sim::board::set_channel(6, 0, 0, z);
    sim::at_us(sim::now_us() + after_ms * 1000, [later_z] { sim::board::set_channel(6, 0, 0, later_z); });
  }

  static long channel6_queries() {
    long n = 0;
    for (const sim::board::command &c : sim::board::received()) {
      n += c.cmd == board_command::kSensor6;
    }
    return n;
  }
};

TEST_F(PatrolLayer, AChannel6ReplyBelow400ThatTheNextDoesNotConfirmIsABadFrame) {
  channel6(300, 30, 1000);  // the first reply reads 300, the next ones 1000
  const long before = channel6_queries();
  sensor_data d{7, 7, 7};
  console_capture out;
  EXPECT_EQ(request_get_sensor(6, &d), 0);
  EXPECT_EQ(d.z, 1000);  // the watch loop sees the next reply
  EXPECT_EQ(channel6_queries() - before, 2);
  EXPECT_EQ(out.text(),
            "patrol: failsafe: a channel 6 reply of 300 is not confirmed (the next says 1000); taken for a bad frame\n");
}

TEST_F(PatrolLayer, ARealOverConditionIsConfirmedByTheNextReply) {
  channel6(300, 10000, 300);
  const long before = channel6_queries();
  sensor_data d{};
  const std::int64_t from = sim::now_us();
  console_capture out;
  EXPECT_EQ(request_get_sensor(6, &d), 0);
  EXPECT_EQ(d.z, 300);
  EXPECT_EQ(channel6_queries() - before, 2);
  EXPECT_LE(sim::now_us() - from, 110000);  // two queries of 50 ms
  EXPECT_EQ(out.text(), "");
  // Once taken, a reply below 400 is taken at once.
  EXPECT_EQ(request_get_sensor(6, &d), 0);
  EXPECT_EQ(channel6_queries() - before, 3);
}

TEST_F(PatrolLayer, AConfirmationWithoutAReplyGivesNoReplyAndLeavesTheOutputs) {
  channel6(300, 30, 300);
  sim::at_us(sim::now_us() + 30000, [] { sim::board::set_answering(false); });
  sim::at_us(sim::now_us() + 500000, [] { sim::board::set_answering(true); });
  sensor_data d{1, 2, 3};
  const console_capture quiet;
  EXPECT_EQ(request_get_sensor(6, &d), -1);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.y, 2);
  EXPECT_EQ(d.z, 3);
}

// A board that does not read its port cannot have taken the query: a frame
// that comes meanwhile (noise, a stale reply) is no reply to it.
TEST_F(PatrolLayer, AQueryWhoseFrameDidNotGoOutGetsNoReplyWhateverComes) {
  sim::board::set_reading(false);
  const arduino_frame stale = arduino_encode1(arduino_encode2(arduino_packet{780, 0, 0}));
  sim::at_us(sim::now_us() + 20000, [stale] { sim::board::send_raw({stale.begin(), stale.end()}); });
  double volts = 1.0;
  const console_capture quiet;
  EXPECT_EQ(request_get_batt(&volts), -1);
  EXPECT_EQ(volts, 1.0);
  sim::board::set_reading(true);
  EXPECT_EQ(request_get_batt(&volts), 0);  // the next that goes out is answered
  EXPECT_EQ(volts, 0.0);
}

struct near_case {
  const char *name;
  int before;  // the ranging before (0 for none)
  int result;  // what the ranger's result registers hold
  bool too_near;
};

void PrintTo(const near_case &c, std::ostream *os) { *os << c.name; }

class TooNear : public PatrolLayer, public ::testing::WithParamInterface<near_case> {};

INSTANTIATE_TEST_SUITE_P(
    ResultRegisters, TooNear,
    ::testing::Values(near_case{"AnEchoBelow16cm", 0, 10, true}, near_case{"AnEchoOf3cm", 0, 3, true},
                      near_case{"NoEchoAtAll", 0, 0, false}, near_case{"AnEchoBeyond600cm", 0, 650, false},
                      near_case{"NoEchoRightAfterANearReading", 25, 0, true},
                      near_case{"NoEchoAfterAFarReading", 40, 0, false},
                      near_case{"AReadingInTheWindow", 0, 16, false}),
    [](const ::testing::TestParamInfo<near_case> &info) { return std::string(info.param.name); });

TEST_P(TooNear, AMinusOneIsTooNearOnlyForAnEchoBelowTheWindow) {
  if (GetParam().before > 0) {
    sim::rangers::set_distance(sim::rangers::kFront, GetParam().before);
    EXPECT_EQ(uss_get(USS_F), GetParam().before);
  }
  sim::rangers::set_distance(sim::rangers::kFront, GetParam().result);
  const int reading = uss_get(USS_F);
  EXPECT_EQ(reading, GetParam().result >= 16 && GetParam().result <= 600 ? GetParam().result : -1);
  EXPECT_EQ(latest_reading(USS_F).too_near, GetParam().too_near);
}

TEST_F(PatrolLayer, ATurnForgetsThatARangerWasNear) {
  sim::rangers::set_distance(sim::rangers::kFront, 20);
  uss_get(USS_F);
  request_set_runmode(run_mode::kRotate, 50, 90);
  sim::rangers::set_distance(sim::rangers::kFront, 0);
  uss_get(USS_F);
  EXPECT_FALSE(latest_reading(USS_F).too_near);  // open space after the turn, not nearness
}

// The guard before a straight move, from the rangers' result registers as
// they range now (-1: left at the default 250 cm).
struct guard_case {
  const char *name;
  int front, front_left, front_right, back;
  int near_before;  // a front reading taken just before (0: none)
  int amount;       // the move asked for
  int sent;         // the move sent
};

void PrintTo(const guard_case &c, std::ostream *os) { *os << c.name; }

class Guard : public PatrolLayer, public ::testing::WithParamInterface<guard_case> {};

INSTANTIATE_TEST_SUITE_P(
    Moves, Guard,
    ::testing::Values(
        // Forward: the step is shortened so that the front would read 20 cm.
        guard_case{"AWallAtTheMarginsEdge", 50, -1, -1, -1, 0, 30, 30},
        guard_case{"AWallJustInsideTheMargin", 49, -1, -1, -1, 0, 30, 29},
        guard_case{"AWallOneCentimetreFurtherThanTheStop", 21, -1, -1, -1, 0, 30, 1},
        guard_case{"AWallAtTheStop", 20, -1, -1, -1, 0, 30, 0},
        guard_case{"ABoxNearerThan16cm", 10, -1, -1, -1, 0, 30, 0},
        guard_case{"NoEchoRightAfterANearReading", 0, -1, -1, -1, 25, 30, 0},
        guard_case{"AnOpenHall", 0, 0, 0, 0, 0, 30, 30},
        guard_case{"SomethingAtTheLeftShoulder", 250, 8, -1, -1, 0, 30, 0},
        guard_case{"SomethingAtTheRightShoulder", 250, -1, 12, -1, 0, 30, 0},
        guard_case{"TheFrontLeftSeesPastThePath", 250, 40, -1, -1, 0, 30, 30},
        // Backwards: the back ranger, the same way.
        guard_case{"BackingWithAWallBehind", 250, -1, -1, 35, 0, -30, -15},
        guard_case{"BackingWithSomethingTooNearBehind", 250, -1, -1, 5, 0, -45, 0},
        guard_case{"BackingIntoOpenSpace", 250, -1, -1, 0, 0, -45, -45},
        guard_case{"BackingAwayFromAWallAhead", 10, -1, -1, -1, 0, -30, -30}),
    [](const ::testing::TestParamInfo<guard_case> &info) { return std::string(info.param.name); });

TEST_P(Guard, HoldsOrShortensAMoveTowardsWhatTheRangersSee) {
  const guard_case &c = GetParam();
  if (c.near_before > 0) {
    sim::rangers::set_distance(sim::rangers::kFront, c.near_before);
    uss_get(USS_F);
  }
  const std::pair<int, int> set[] = {{sim::rangers::kFront, c.front},
                                     {sim::rangers::kFrontLeft, c.front_left},
                                     {sim::rangers::kFrontRight, c.front_right},
                                     {sim::rangers::kBack, c.back}};
  for (const auto &[address, cm] : set) {
    if (cm >= 0) {
      sim::rangers::set_distance(address, cm);
    }
  }
  console_capture out;
  request_set_runmode(run_mode::kStraight, 30, c.amount);
  ASSERT_FALSE(sim::board::received().empty());
  const sim::board::command sent = sim::board::received().back();
  EXPECT_EQ(sent.cmd, board_command::kStraight);
  EXPECT_EQ(sent.val1, 30);
  EXPECT_EQ(sent.val2, c.sent);
  // One line for a move held or shortened, none for one sent as asked.
  const std::string text = out.text();
  EXPECT_EQ(text.empty(), c.sent == c.amount) << text;
  if (c.sent != c.amount) {
    EXPECT_EQ(text.rfind("patrol: guard: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.sent == 0 ? " held (" : " shortened to "), std::string::npos) << text;
  }
}

TEST_F(PatrolLayer, APersonSteppingInFrontDuringAStepShortensTheNextOne) {
  const console_capture quiet;
  request_set_runmode(run_mode::kStraight, 30, 30);
  EXPECT_EQ(sim::board::received().back().val2, 30);  // the way was clear
  // Someone steps in 35 cm ahead while the step is under way: it is not
  // stopped (the guard looks before a move), but the next step is shortened
  // so that the robot stops 20 cm from them.
  sim::rangers::set_distance(sim::rangers::kFront, 35);
  usleep(1000000);
  request_set_runmode(run_mode::kStraight, 30, 30);
  EXPECT_EQ(sim::board::received().back().val2, 15);
  // They stay, 20 cm ahead now: the step after is held.
  sim::rangers::set_distance(sim::rangers::kFront, 20);
  request_set_runmode(run_mode::kStraight, 30, 30);
  EXPECT_EQ(sim::board::received().back().val2, 0);
}

TEST_F(PatrolLayer, TurnsAreNotGuarded) {
  sim::rangers::set_distance(sim::rangers::kFront, 5);
  request_set_runmode(run_mode::kRotate, 50, 90);
  EXPECT_EQ(sim::board::received().back().val2, 90);
}

TEST(FailsafeTable, TheReadmesTableIsTheCodes) {
  EXPECT_EQ(file_block(ROBOT_README, "<!-- failsafe table: made by failsafe_table() in programs/patrol/failsafe.cpp -->",
                       "<!-- end of the failsafe table -->"),
            failsafe_table())
      << "the README's table of the failsafes should read:\n"
      << failsafe_table();
}

}  // namespace
