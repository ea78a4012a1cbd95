// What the world saw of a run, for its picture and its summary.
#ifndef ROBOT_PLATFORM_ROOM_RUN_LOG_H
#define ROBOT_PLATFORM_ROOM_RUN_LOG_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim::world {

// Positions are in the map's frame, cm; headings in degrees, counter-
// clockwise from the map's +x axis.
struct pose {
  double x_cm = 0;
  double y_cm = 0;
  double heading_deg = 0;
};

// What the robot was doing, as the board's commands and outputs tell it.
enum class activity { patrol, avoidance, warning, stopped };

struct path_point {
  std::int64_t t_us;
  pose at;
  activity doing;  // from this point to the next
};

struct photo_stop {
  int number;  // 1, 2, ... in the order taken
  pose at;
};

struct detection {
  std::int64_t t_us;
  pose robot;
  double sensor_deg;     // the sensor's facing, relative to the robot: 0 front, 90 left, -90 right, 180 back
  double cone_deg;       // the sensor's full opening, 110
  double range_cm;       // how far it sees, 700
  double person_x_cm;
  double person_y_cm;
};

struct ranger_ray {
  double mount_deg;  // relative to the robot: 0 front, -45 front right, 45 front left, ...
  int reading_cm;    // what it read last, 0 for nothing within reach
};

struct avoidance {
  std::int64_t t_us;
  pose robot;
  std::vector<ranger_ray> fan;  // the front rangers as they read when it began
  double cone_deg;              // a ranger's beam width, 55
};

struct bump {
  std::int64_t t_us;
  pose robot;
};

// A move the guard before every move changed, as the board was told it: a
// held move is sent as a straight of 0 cm, a shortened one as a straight at
// the patrol's speed over fewer cm than its step or its backing moves.
struct guarded_move {
  std::int64_t t_us;
  pose robot;
  int distance_cm;  // as sent: 0 for a held move, negative backwards
};

struct person_track {
  std::string name;
  std::vector<std::pair<double, double>> points;  // where the person was, in order
};

struct run_log {
  pose start;
  pose end;
  double radius_cm = 15;
  std::vector<path_point> path;
  std::vector<photo_stop> photo_stops;
  std::vector<detection> detections;
  std::vector<avoidance> avoidances;
  std::vector<bump> bumps;
  std::vector<guarded_move> holds;
  std::vector<guarded_move> shortened;
  std::vector<person_track> people;
  int shots = 0;
  int warnings = 0;
  double distance_cm = 0;        // driven, forwards and backwards
  int steps = 0;                 // patrol steps (30 cm ahead at speed 30)
  double closest_wall_cm = -1;   // the closest the robot's disc came to a wall, up to kClosestLookCm; -1 before the start
  std::int64_t t_us = 0;         // simulated time at the end
};

}  // namespace sim::world

#endif
