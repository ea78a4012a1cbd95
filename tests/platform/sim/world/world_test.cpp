// The room above the devices: the pose follows the board's moves over
// simulated time, a move into a wall stops at contact, and the rangers and
// presence inputs read the room at the moment they sample it.
#include "platform/sim/world/world.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "link/arduino.h"
#include "link/request.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "sensing/human.h"
#include "sensing/uss.h"
#include "tests/platform/sim/world/room_fixture.h"
#include "tests/support/console_capture.h"

namespace {

using sim::world::pose;

constexpr std::int64_t kMs = 1000;

class Room : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    sim::world::use_map(room_fixture::room(400, 400));
  }
  void start_at(const pose &p) {
    ASSERT_EQ(sim::world::start(p), "");
    console_capture quiet;
    ASSERT_EQ(arduino_open(), 0);
    ASSERT_EQ(uss_init(), 0);
    ASSERT_EQ(human_init(), 0);
  }
  void TearDown() override { sim::reset(); }
  static pose now() { return sim::world::robot_pose(); }
};

TEST_F(Room, AStraightMoveGoesAtItsSpeedForItsTime) {
  start_at({200, 200, 0});
  request_set_runmode(1, 30, 30);
  sim::advance_us(500 * kMs);
  EXPECT_NEAR(now().x_cm, 215, 1e-6);
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 230, 1e-6);
  request_set_runmode(1, 30, -60);  // backwards, for 2 s
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  request_set_runmode(0, 0, 0);  // a stop halts it at once
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  EXPECT_NEAR(now().y_cm, 200, 1e-6);
  EXPECT_NEAR(sim::world::log().distance_cm, 60, 1e-6);
}

TEST_F(Room, APositiveRotationTurnsLeft) {
  start_at({200, 200, 0});
  request_set_runmode(2, 50, 90);
  sim::advance_us(900 * kMs);
  EXPECT_NEAR(now().heading_deg, 45, 1e-6);
  sim::advance_us(2000 * kMs);
  EXPECT_NEAR(now().heading_deg, 90, 1e-6);
  request_set_runmode(1, 30, 30);  // now along +y
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  EXPECT_NEAR(now().y_cm, 230, 1e-6);
}

TEST_F(Room, AMoveIntoAWallStopsAtContactWhileTheBoardStillReportsIt) {
  start_at({360, 200, 0});
  request_set_runmode(1, 30, 30);
  sim::advance_us(900 * kMs);
  EXPECT_NEAR(now().x_cm, 380, 0.1);  // the disc's edge at the wall, 395
  EXPECT_EQ(sim::board::run_state(), board_run_state::kStraight);
  ASSERT_EQ(sim::world::log().bumps.size(), 1u);
  EXPECT_NEAR(static_cast<double>(sim::world::log().bumps[0].t_us), 666667, 2000);
  EXPECT_LT(sim::world::log().closest_wall_cm, 0.1);
}

TEST_F(Room, TheClosestApproachIsTheNearestTheDiscCameToAWall) {
  start_at({100, 200, 180});  // the west wall's cells end at x 5: the disc's edge is 80 cm off
  EXPECT_NEAR(sim::world::log().closest_wall_cm, 80, 1e-6);
  request_set_runmode(1, 30, 30);
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(sim::world::log().closest_wall_cm, 50, 0.5);
  request_set_runmode(1, 30, -30);  // back again: no nearer
  sim::advance_us(1000 * kMs);
  EXPECT_NEAR(sim::world::log().closest_wall_cm, 50, 0.5);
}

// 85 cm from the west wall, a move of 30 cm towards it, stopped early: the
// figure is the nearest the disc came, not where the whole move would have
// taken it (55 cm).
TEST_F(Room, TheClosestApproachOfAMoveCutShortIsWhereItStopped) {
  const struct {
    std::int64_t stopped_after_ms;
    double closest_cm;
  } rows[] = {{200, 79}, {550, 68.5}, {1000, 55}, {1500, 55}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.stopped_after_ms);
    sim::reset();
    sim::world::use_map(room_fixture::room(400, 400));
    start_at({105, 200, 180});
    request_set_runmode(1, 30, 30);
    sim::advance_us(r.stopped_after_ms * kMs);
    EXPECT_NEAR(sim::world::log().closest_wall_cm, r.closest_cm, 0.5) << "while it moves";
    request_set_runmode(0, 0, 0);
    sim::advance_us(2000 * kMs);
    EXPECT_NEAR(sim::world::log().closest_wall_cm, r.closest_cm, 0.5) << "once it stopped";
  }
}

TEST_F(Room, RangersReadTheRoomWhenTheyRangeAndASetDistanceWins) {
  start_at({200, 200, 0});
  EXPECT_EQ(uss_get(USS_F), 180);
  EXPECT_EQ(uss_get(USS_L), 180);
  request_set_runmode(1, 30, 30);
  sim::advance_us(1000 * kMs);
  EXPECT_EQ(uss_get(USS_F), 150);
  EXPECT_EQ(uss_get(USS_B), 210);
  sim::rangers::set_distance(sim::rangers::kFront, 77);
  EXPECT_EQ(uss_get(USS_F), 77);
}

TEST_F(Room, APresenceInputIsHighWhileSomeoneIsInItsConeAndTwoSecondsAfter) {
  sim::world::person_appears("visitor", 1000 * kMs, 100, 200);  // behind
  sim::world::person_leaves("visitor", 3000 * kMs);
  start_at({200, 200, 0});
  const auto inputs = [] {
    int f = 0, l = 0, r = 0, b = 0;
    human_get(&f, &l, &r, &b);
    return std::vector<int>{f, l, r, b};
  };
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 0}));
  sim::advance_us(1500 * kMs);
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 1}));
  sim::advance_us(3400 * kMs);  // 1.9 s after they left, unseen since
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 1}));
  sim::advance_us(200 * kMs);
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(sim::world::log().detections.size(), 1u);
  EXPECT_EQ(sim::world::log().detections[0].sensor_deg, 180);
}

TEST_F(Room, APersonWalksAtTheirSpeedAndTheRangersSeeThem) {
  sim::world::person_appears("walker", 0, 380, 200);
  sim::world::person_walks("walker", 0, 280, 200, 50);  // arrives at 2 s
  start_at({200, 200, 0});
  EXPECT_EQ(uss_get(USS_F), 145);  // 380 - 20 - 215
  sim::advance_us(3000 * kMs);
  EXPECT_EQ(uss_get(USS_F), 45);
}

TEST_F(Room, TheLogTellsWhatTheRobotWasDoing) {
  start_at({200, 200, 0});
  request_set_runmode(1, 30, 30);  // a patrol step
  sim::advance_us(1100 * kMs);
  request_set_runmode(1, 30, -30);  // backing off: avoidance
  sim::advance_us(1100 * kMs);
  request_set_pato(1);
  request_set_runmode(2, 50, 180);  // the warning's turn
  sim::advance_us(4000 * kMs);
  request_set_shot();
  const sim::world::run_log &log = sim::world::log();
  EXPECT_EQ(log.steps, 1);
  EXPECT_EQ(log.avoidances.size(), 1u);
  EXPECT_EQ(log.warnings, 1);
  EXPECT_EQ(log.shots, 1);
  std::vector<sim::world::activity> doing;
  for (const sim::world::path_point &p : log.path) {
    doing.push_back(p.doing);
  }
  using a = sim::world::activity;
  EXPECT_EQ(doing, (std::vector<a>{a::stopped, a::patrol, a::stopped, a::avoidance, a::stopped, a::warning, a::stopped}));
}

// The avoidance turns 44 or 45 degrees, one way or the other (a front-right
// obstacle gives -44): each is drawn as avoidance; other turns are not.
TEST_F(Room, TheAvoidancesSideTurnsAreAvoidance) {
  using a = sim::world::activity;
  const struct {
    int angle;
    a doing;
  } rows[] = {{44, a::avoidance}, {-44, a::avoidance}, {45, a::avoidance}, {-45, a::avoidance},
              {-89, a::patrol},   {90, a::patrol},     {180, a::patrol}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.angle);
    sim::reset();
    sim::world::use_map(room_fixture::room(400, 400));
    start_at({200, 200, 0});
    request_set_runmode(2, 50, r.angle);
    EXPECT_EQ(sim::world::log().path.back().doing, r.doing);
  }
}

TEST_F(Room, AStartPoseInAWallIsRefused) {
  EXPECT_EQ(sim::world::start({10, 200, 0}),
            "the start pose (10.0, 200.0) puts the robot's disc (radius 15.0 cm) into a wall");
  EXPECT_FALSE(sim::world::active());
}

}  // namespace
