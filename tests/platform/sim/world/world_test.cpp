// The room above the devices: the pose follows the board's moves over
// simulated time, a move into a wall stops at contact, and the rangers and
// presence inputs read the room at the moment they sample it.
#include "platform/sim/world/world.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "link/arduino.h"
#include "link/request.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "sensing/human.h"
#include "sensing/uss.h"
#include "tests/platform/room/room_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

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
  sim::sleep_for_us(500 * kMs);
  EXPECT_NEAR(now().x_cm, 215, 1e-6);
  sim::sleep_for_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 230, 1e-6);
  request_set_runmode(1, 30, -60);  // backwards, for 2 s
  sim::sleep_for_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  request_set_runmode(0, 0, 0);  // a stop halts it at once
  sim::sleep_for_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  EXPECT_NEAR(now().y_cm, 200, 1e-6);
  EXPECT_NEAR(sim::world::log().distance_cm, 60, 1e-6);
}

TEST_F(Room, APositiveRotationTurnsLeft) {
  start_at({200, 200, 0});
  request_set_runmode(2, 50, 90);
  sim::sleep_for_us(900 * kMs);
  EXPECT_NEAR(now().heading_deg, 45, 1e-6);
  sim::sleep_for_us(2000 * kMs);
  EXPECT_NEAR(now().heading_deg, 90, 1e-6);
  request_set_runmode(1, 30, 30);  // now along +y
  sim::sleep_for_us(1000 * kMs);
  EXPECT_NEAR(now().x_cm, 200, 1e-6);
  EXPECT_NEAR(now().y_cm, 230, 1e-6);
}

TEST_F(Room, AMoveIntoAWallStopsAtContactWhileTheBoardStillReportsIt) {
  start_at({360, 200, 0});
  request_set_runmode(1, 30, 30);
  sim::sleep_for_us(900 * kMs);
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
  sim::sleep_for_us(1000 * kMs);
  EXPECT_NEAR(sim::world::log().closest_wall_cm, 50, 0.5);
  request_set_runmode(1, 30, -30);  // back again: no nearer
  sim::sleep_for_us(1000 * kMs);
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
    sim::sleep_for_us(r.stopped_after_ms * kMs);
    EXPECT_NEAR(sim::world::log().closest_wall_cm, r.closest_cm, 0.5) << "while it moves";
    request_set_runmode(0, 0, 0);
    sim::sleep_for_us(2000 * kMs);
    EXPECT_NEAR(sim::world::log().closest_wall_cm, r.closest_cm, 0.5) << "once it stopped";
  }
}

TEST_F(Room, RangersReadTheRoomWhenTheyRangeAndASetDistanceWins) {
  start_at({200, 200, 0});
  EXPECT_EQ(uss_get(USS_F), 180);
  EXPECT_EQ(uss_get(USS_L), 180);
  request_set_runmode(1, 30, 30);
  sim::sleep_for_us(1000 * kMs);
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
  sim::sleep_for_us(1500 * kMs);
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 1}));
  sim::sleep_for_us(3400 * kMs);  // 1.9 s after they left, unseen since
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 1}));
  sim::sleep_for_us(200 * kMs);
  EXPECT_EQ(inputs(), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(sim::world::log().detections.size(), 1u);
  EXPECT_EQ(sim::world::log().detections[0].sensor_deg, 180);
}

TEST_F(Room, APersonWalksAtTheirSpeedAndTheRangersSeeThem) {
  sim::world::person_appears("walker", 0, 380, 200);
  sim::world::person_walks("walker", 0, 280, 200, 50);  // arrives at 2 s
  start_at({200, 200, 0});
  EXPECT_EQ(uss_get(USS_F), 145);  // 380 - 20 - 215
  sim::sleep_for_us(3000 * kMs);
  EXPECT_EQ(uss_get(USS_F), 45);
}

TEST_F(Room, TheLogTellsWhatTheRobotWasDoing) {
  start_at({200, 200, 0});
  request_set_runmode(1, 30, 30);  // a patrol step
  sim::sleep_for_us(1100 * kMs);
  request_set_runmode(1, 30, -30);  // backing off: avoidance
  sim::sleep_for_us(1100 * kMs);
  request_set_pato(1);
  request_set_runmode(2, 50, 180);  // the warning's turn
  sim::sleep_for_us(4000 * kMs);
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

TEST_F(Room, AnAvoidanceManoeuvreCountsOnceWhateverItsMoves) {
  start_at({200, 200, 90});
  struct kase {
    const char *what;
    std::vector<std::array<int, 3>> frames;  // run mode, speed, amount
    std::size_t avoidances;                  // in all, after these frames
  };
  const kase cases[] = {
      {"a side manoeuvre: stop, turn, back, turn back", {{0, 0, 0}, {2, 50, -44}, {1, 30, -45}, {2, 50, 45}}, 1},
      {"a backing move after a stop: the next manoeuvre", {{0, 0, 0}, {1, 30, -30}}, 2},
      {"a held backing move inside a manoeuvre", {{0, 0, 0}, {2, 50, 45}, {1, 30, 0}, {2, 50, -44}}, 3},
      {"a patrol step, then a backing move", {{1, 30, 30}, {1, 30, -30}}, 4},
      {"a stop on its own", {{0, 0, 0}}, 4},
  };
  for (const kase &k : cases) {
    for (const auto &[mode, speed, amount] : k.frames) {
      request_set_runmode(mode, speed, amount);
      sim::sleep_for_us(2000 * kMs);  // each move ends before the next, as the patrol times them
    }
    EXPECT_EQ(sim::world::log().avoidances.size(), k.avoidances) << k.what;
  }
}

// The guard before every move changes moves on the wire only: a held move
// is a straight of 0 cm, a shortened one a straight at the patrol's speed
// over less than its step or its backing moves.
TEST_F(Room, HeldAndShortenedMovesAreToldFromTheMovesSent) {
  using a = sim::world::activity;
  struct kase {
    const char *what;
    int speed, cm;
    std::size_t holds, shortened;
    int steps;
    double driven_cm;
    a doing;
  };
  const kase cases[] = {
      {"a patrol step", 30, 30, 0, 0, 1, 30, a::patrol},
      {"a held step", 30, 0, 1, 0, 0, 0, a::stopped},
      {"a held move at another speed", 15, 0, 1, 0, 0, 0, a::stopped},
      {"a shortened step", 30, 12, 0, 1, 0, 12, a::patrol},
      {"a step shortened to 1 cm", 30, 1, 0, 1, 0, 1, a::patrol},
      {"the backing move", 30, -30, 0, 0, 0, 30, a::avoidance},
      {"the side manoeuvre's backing move", 30, -45, 0, 0, 0, 45, a::avoidance},
      {"a shortened backing move", 30, -20, 0, 1, 0, 20, a::avoidance},
      {"the distance correction's slow move", 15, 12, 0, 0, 0, 12, a::patrol},
  };
  for (const kase &k : cases) {
    sim::reset();
    sim::world::use_map(room_fixture::room(400, 400));
    start_at({200, 200, 0});
    request_set_runmode(1, k.speed, k.cm);
    sim::sleep_for_us(3000 * kMs);
    const sim::world::run_log &log = sim::world::log();
    EXPECT_EQ(log.holds.size(), k.holds) << k.what;
    EXPECT_EQ(log.shortened.size(), k.shortened) << k.what;
    EXPECT_EQ(log.steps, k.steps) << k.what;
    EXPECT_NEAR(log.distance_cm, k.driven_cm, 1e-3) << k.what;  // a move lasts whole microseconds
    ASSERT_GE(log.path.size(), 2u) << k.what;
    EXPECT_EQ(log.path[1].doing, k.doing) << k.what;
    for (const auto *marks : {&log.holds, &log.shortened}) {
      for (const sim::world::guarded_move &m : *marks) {
        EXPECT_NEAR(m.robot.x_cm, 200, 1e-6) << k.what;  // where the move began
        EXPECT_EQ(m.distance_cm, k.cm) << k.what;
      }
    }
  }
}

TEST_F(Room, TheSummaryCountsHeldAndShortenedMoves) {
  const std::string trace = make_scratch_dir("world-summary") + "/trace";
  ASSERT_TRUE(sim::set_trace_file(trace));
  start_at({200, 200, 0});
  for (const int cm : {0, 30, 0, 17, -30, 0}) {
    request_set_runmode(1, 30, cm);
    sim::sleep_for_us(1500 * kMs);
  }
  sim::world::finish_run();
  sim::set_trace_file("");
  const std::string text = read_file(trace);
  const std::size_t at = text.find(" summary ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at + 1, text.find('\n', at) - at - 1);
  EXPECT_EQ(line.rfind("summary distance 77.0 cm, whole steps 1, ", 0), 0u) << line;
  EXPECT_NE(line.find(", avoidance manoeuvres 1, bumps 0, holds 3, shortened 1, closest approach "), std::string::npos)
      << line;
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
