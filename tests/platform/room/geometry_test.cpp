// The room's geometry as tables of known poses: what a ranger reads, what a
// presence sensor sees, how far the robot's disc can go.
#include "platform/room/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/room/room_fixture.h"

namespace {

using sim::world::occupancy_map;
using sim::world::point;
using sim::world::pose;

constexpr double kRadius = 15;
constexpr double kPi = 3.14159265358979323846;

point at_angle(point from, double deg, double cm) {
  return {from.x_cm + cm * std::cos(deg * kPi / 180), from.y_cm + cm * std::sin(deg * kPi / 180)};
}

struct ranger_case {
  const char *name;
  std::function<occupancy_map()> room;
  pose robot;
  double mount_deg;
  std::vector<point> people;
  int reads;  // cm; 0 for nothing within reach
};

void PrintTo(const ranger_case &c, std::ostream *os) { *os << c.name; }

occupancy_map four_metres() { return room_fixture::room(400, 400); }

// A pillar of one cell, whose centre lies at deg and cm from the front
// ranger of a robot at (100, 200) facing +x.
std::function<occupancy_map()> pillar_at(double deg, double cm) {
  return [deg, cm] {
    occupancy_map m = four_metres();
    const point p = at_angle({115, 200}, deg, cm);
    room_fixture::block(&m, p.x_cm, p.y_cm, p.x_cm + 0.1, p.y_cm + 0.1);
    return m;
  };
}

class RangerReading : public ::testing::TestWithParam<ranger_case> {};

INSTANTIATE_TEST_SUITE_P(
    Poses, RangerReading,
    ::testing::Values(
        ranger_case{"WallAhead", four_metres, {200, 200, 0}, 0, {}, 180},
        ranger_case{"BackRanger", four_metres, {200, 200, 0}, 180, {}, 180},
        ranger_case{"LeftRanger", four_metres, {200, 300, 0}, 90, {}, 80},
        ranger_case{"TheHeadingTurnsTheMount", four_metres, {200, 100, 90}, -90, {}, 180},
        // Facing a corner, the outermost rays meet the two walls first.
        ranger_case{"Corner", four_metres, {50, 50, 225}, 0, {}, 36},
        // A pillar that only the ray at the cone's edge (27.5 degrees) meets.
        ranger_case{"PillarAtTheConesEdge", pillar_at(26, 100), {100, 200, 0}, 0, {}, 96},
        ranger_case{"PillarOutsideTheCone", pillar_at(35, 100), {100, 200, 0}, 0, {}, 280},
        ranger_case{"NothingWithinSixMetres", [] { return room_fixture::room(1400, 1400); }, {700, 700, 0}, 0, {}, 0},
        ranger_case{"BelowTheNearestItReadsTheNearest", four_metres, {20.5, 200, 180}, 0, {}, 3},
        ranger_case{"APersonAhead", four_metres, {200, 200, 0}, 0, {{315, 200}}, 80},
        ranger_case{"APersonBehindIsNotAhead", four_metres, {200, 200, 0}, 0, {{100, 200}}, 180},
        // The ranger (at 215, 200) inside a person's disc: the nearest echo, not the far side.
        ranger_case{"InsideAPersonReadsTheNearest", four_metres, {200, 200, 0}, 0, {{220, 200}}, 3}),
    [](const ::testing::TestParamInfo<ranger_case> &info) { return std::string(info.param.name); });

TEST_P(RangerReading, IsTheNearestEchoOfItsSevenRays) {
  const ranger_case &c = GetParam();
  EXPECT_EQ(sim::world::ranger_reading(c.room(), c.people, c.robot, kRadius, c.mount_deg), c.reads);
}

struct sight_case {
  const char *name;
  double sensor_deg;
  double person_deg;  // from the robot's centre, the robot facing +x
  double person_cm;
  bool wall_between;
  bool seen;
};

void PrintTo(const sight_case &c, std::ostream *os) { *os << c.name; }

class SensorSight : public ::testing::TestWithParam<sight_case> {};

INSTANTIATE_TEST_SUITE_P(
    Cones, SensorSight,
    ::testing::Values(sight_case{"Ahead", 0, 0, 300, false, true},
                      sight_case{"InsideTheConesEdge", 0, 54, 300, false, true},
                      sight_case{"OutsideTheConesEdge", 0, 56, 300, false, false},
                      sight_case{"WithinReach", 0, 0, 690, false, true},
                      sight_case{"BeyondReach", 0, 0, 710, false, false},
                      sight_case{"BehindAWall", 0, 0, 300, true, false},
                      sight_case{"LeftSensor", 90, 90, 300, false, true},
                      sight_case{"RightSensor", -90, -90, 300, false, true},
                      sight_case{"BackSensor", 180, 180, 300, false, true},
                      sight_case{"TheBackSensorDoesNotSeeAhead", 180, 0, 300, false, false}),
    [](const ::testing::TestParamInfo<sight_case> &info) { return std::string(info.param.name); });

TEST_P(SensorSight, SeesInsideItsConeWithinReachAndNotThroughWalls) {
  const sight_case &c = GetParam();
  occupancy_map m = room_fixture::room(1600, 1600);
  const pose robot{800, 800, 0};
  if (c.wall_between) {
    room_fixture::block(&m, 900, 700, 910, 900);
  }
  EXPECT_EQ(sim::world::sensor_sees(m, robot, c.sensor_deg, at_angle({800, 800}, c.person_deg, c.person_cm)), c.seen);
}

struct travel_case {
  const char *name;
  pose robot;
  double distance;
  bool backwards;
  double free;     // how far the disc gets
  double closest;  // the least clearance of the disc on the way, cm
  std::function<occupancy_map()> room = four_metres;
};

void PrintTo(const travel_case &c, std::ostream *os) { *os << c.name; }

class FreeTravel : public ::testing::TestWithParam<travel_case> {};

INSTANTIATE_TEST_SUITE_P(
    Moves, FreeTravel,
    ::testing::Values(travel_case{"OpenFloor", {200, 200, 0}, 30, false, 30, sim::world::kClosestLookCm},
                      // Towards the west wall (its cells end at x 5): 80 cm off at the start, 50 at the end.
                      travel_case{"TowardsAWall", {100, 200, 180}, 30, false, 30, 50},
                      travel_case{"StopsAtContactAhead", {360, 200, 0}, 30, false, 20, 0},
                      travel_case{"StopsAtContactBehind", {40, 200, 0}, 30, true, 20, 0},
                      travel_case{"Sideways", {200, 370, 90}, 30, false, 10, 0},
                      travel_case{"AlongAWallIsFree", {200, 20, 0}, 100, false, 100, 0},
                      // Into the corner at 45 degrees: the disc meets both walls at once.
                      travel_case{"IntoACorner", {60, 60, 225}, 100, false, std::sqrt(2.0) * 40, 0},
                      // A pillar cell (x 130 to 135, y 220 to 225) beside the way: nearest mid-way,
                      // 5 cm from the disc's edge, where the start and the end are 21 and 17 cm off.
                      travel_case{"PastAPillar", {100, 200, 0}, 60, false, 60, 5,
                                  [] {
                                    occupancy_map m = four_metres();
                                    room_fixture::block(&m, 130, 220, 135, 225);
                                    return m;
                                  }},
                      // At 45 degrees past the top-left corner (130, 270) of a block: 35 cm from the
                      // corner half-way, 49 and 50 cm at the ends.
                      travel_case{"PastACornerHalfWay", {81, 270.5, 45}, 70, false, 70, 20,
                                  [] {
                                    occupancy_map m = four_metres();
                                    room_fixture::block(&m, 130, 230, 170, 270);
                                    return m;
                                  }}),
    [](const ::testing::TestParamInfo<travel_case> &info) { return std::string(info.param.name); });

TEST_P(FreeTravel, GoesUntilTheDiscTouchesAWall) {
  const travel_case &c = GetParam();
  double closest = sim::world::kClosestLookCm;
  const double free = sim::world::free_travel(c.room(), c.robot, kRadius, c.distance, c.backwards, &closest);
  EXPECT_NEAR(free, c.free, 0.1);
  EXPECT_GE(closest, 0);
  EXPECT_NEAR(closest, c.closest, 0.5);
  if (free < c.distance) {
    EXPECT_LT(closest, 0.1);  // in contact at the end
  }
  // What the run met before stays when the move comes no nearer.
  double earlier = 2;
  sim::world::free_travel(c.room(), c.robot, kRadius, c.distance, c.backwards, &earlier);
  EXPECT_NEAR(earlier, std::min(2.0, c.closest), 0.5);
}

TEST(Clearance, IsTheDistanceToTheNearestWallCell) {
  const occupancy_map m = four_metres();
  EXPECT_NEAR(sim::world::clearance(m, {100, 200}, 500), 95, 1e-9);
  EXPECT_NEAR(sim::world::clearance(m, {8, 9}, 500), 3, 1e-9);
  EXPECT_NEAR(sim::world::clearance(m, {200, 200}, 50), 50, 1e-9);  // nothing within the limit
}

// A map turned a quarter to the right, its lower-left corner at (0, 400):
// the point (5, 200) lies on the edge between the wall along x 0 to 5 and
// the free cell beside it, which is where the map's cells put it. A ray
// from there is walked out of that free cell (the room's geometry once
// turned the point with cos and sin of the yaw, put it a hair inside the
// wall and read 0).
TEST(RayToWall, OnATurnedMapStartsInTheCellThatHoldsThePoint) {
  occupancy_map m = four_metres();
  m.origin_y_cm = 400;
  m.origin_yaw_deg = -90;
  int cx = 0;
  int cy = 0;
  sim::world::cell_of(m, 5, 200, &cx, &cy);
  ASSERT_FALSE(m.is_wall(cx, cy)) << cx << ", " << cy;
  EXPECT_NEAR(sim::world::ray_to_wall(m, {5, 200}, 0, 600), 390, 1e-9);   // to the wall at x 395
  EXPECT_NEAR(sim::world::ray_to_wall(m, {5, 200}, 90, 600), 195, 1e-9);  // to the wall at y 395
  EXPECT_EQ(sim::world::ranger_reading(m, {}, {200, 200, 0}, kRadius, 0), 180);
}

TEST(RayToPeople, MeetsTheNearestDiscAhead) {
  const std::vector<point> people = {{300, 200}, {250, 200}, {100, 200}};
  EXPECT_NEAR(sim::world::ray_to_people(people, {200, 200}, 0, 600), 30, 1e-9);
  EXPECT_GT(sim::world::ray_to_people(people, {200, 200}, 90, 600), 600);
}

}  // namespace
