// Geometry of the room: rays against the walls and the people, the clearance
// of the robot's disc, a straight move of the disc up to the first contact,
// and what a presence sensor sees. Pure functions of the map and the poses
// they are given; positions in the map's frame, cm; angles in degrees,
// counter-clockwise.
#ifndef ROBOT_PLATFORM_ROOM_GEOMETRY_H
#define ROBOT_PLATFORM_ROOM_GEOMETRY_H

#include <vector>

#include "platform/room/map.h"
#include "platform/room/run_log.h"

namespace sim::world {

constexpr double kRangerReachCm = 600;    // nothing within this reads 0
constexpr double kRangerNearestCm = 3;    // anything nearer reads this
constexpr double kRangerBeamDeg = 55;     // the beam at -6 dB, seven rays across it
constexpr int kRangerRays = 7;
constexpr double kPersonRadiusCm = 20;    // a person as the rangers see them
constexpr double kSensorConeDeg = 110;    // a presence sensor's opening
constexpr double kSensorReachCm = 700;

struct point {
  double x_cm;
  double y_cm;
};

// Where a ray from (x, y) in direction deg first meets a wall, as its
// length; more than max_cm when it meets none that near.
double ray_to_wall(const occupancy_map &map, point from, double deg, double max_cm);

// The same against people (discs of kPersonRadiusCm); more than max_cm when
// it meets none.
double ray_to_people(const std::vector<point> &people, point from, double deg, double max_cm);

// What a ranger mounted at mount_deg (relative to the heading) on the edge of
// the robot's disc reads: the nearest echo of its seven rays, walls and
// people alike, in whole cm; 0 when nothing is within reach, and at least
// kRangerNearestCm otherwise.
int ranger_reading(const occupancy_map &map, const std::vector<point> &people, const pose &robot, double radius_cm,
                   double mount_deg);

// The distance from a point to the nearest wall cell, or limit_cm when no
// wall is nearer than that.
double clearance(const occupancy_map &map, point p, double limit_cm);

// How far the closest-approach figure looks from the disc's edge: a wall
// farther off than this counts as this far.
constexpr double kClosestLookCm = 100;

// How far the robot's disc can go from its pose along heading + (backwards ?
// 180 : 0) before it touches a wall, up to distance_cm (then the whole move
// is free). *closest_cm, when given, holds the least clearance met so far
// (kClosestLookCm at first) and is lowered to the least clearance of the disc
// met on the way (from its edge to the nearest wall), taken every centimetre
// along the way and so within half a centimetre of the truth.
double free_travel(const occupancy_map &map, const pose &robot, double radius_cm, double distance_cm, bool backwards,
                   double *closest_cm);

// The least clearance of the disc (from its edge to the nearest wall) over
// the first distance_cm of a straight move from its pose along heading +
// (backwards ? 180 : 0), taken every centimetre and at the end: *closest_cm
// holds the least met so far (kClosestLookCm at first) and is lowered to it.
void closest_along(const occupancy_map &map, const pose &robot, double radius_cm, double distance_cm, bool backwards,
                   double *closest_cm);

// Whether a presence sensor facing sensor_deg (relative to the heading) sees
// the person: within kSensorReachCm, inside the kSensorConeDeg cone, with no
// wall between the robot's centre and the person.
bool sensor_sees(const occupancy_map &map, const pose &robot, double sensor_deg, point person);

}  // namespace sim::world

#endif
