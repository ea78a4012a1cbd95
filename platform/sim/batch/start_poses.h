// The start poses a search tries on a map, and what their runs gave: places
// on a square grid where the robot's disc fits in free space, headings at a
// fixed step, a seeded jitter of each run's start, and the ranking of the
// poses by the share of runs that completed the course.
#ifndef ROBOT_PLATFORM_SIM_BATCH_START_POSES_H
#define ROBOT_PLATFORM_SIM_BATCH_START_POSES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/room/map.h"
#include "platform/room/run_log.h"

namespace sim::batch {

// A rectangle of the map's frame, cm.
struct area {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Furniture as the scenario's box line puts it: every cell whose centre
// lies inside the box becomes wall.
void paint_box(world::occupancy_map *map, const area &box);

// The map's extent in its own frame, cm (all four corners, whatever the
// origin's yaw).
area extent_of(const world::occupancy_map &map);

// A place of the grid: x = column * step, y = row * step, cm.
struct place {
  int column = 0;
  int row = 0;
  double x_cm = 0;
  double y_cm = 0;
};

// The grid's places within the area where a disc of fit_radius_cm lies in
// free space (the sim's own test of a start pose, with the jitter added to
// the radius so that every jittered start passes it too), row by row from
// the south, west to east; at most `most` of them. With an offset, the grid
// is moved by it both ways: half a step gives the places between the grid's
// (x = column * step + offset).
std::vector<place> free_places(const world::occupancy_map &map, const area &within, double step_cm,
                               double fit_radius_cm, std::size_t most, double offset_cm = 0);

// How far a run's start may lie from the pose tried: within a disc of cm,
// and degrees either way.
struct jitter {
  double cm = 0;
  double deg = 0;
};

// The start of one run: the pose moved by a jitter drawn from the run's
// seed and the pose itself, so that every run's start is its own and the
// same settings always draw the same.
world::pose jittered(const world::pose &tried, std::uint64_t seed, const jitter &j);

// What the runs from one pose gave.
struct pose_result {
  int place = 0;    // index into the places
  int heading = 0;  // index into the headings
  int runs = 0;
  int completed = 0;
  int bumps = 0;
  int holds = 0;
  std::vector<double> course_s;        // the completed runs' times
  std::map<std::string, int> endings;  // by cause
  // Round it: the runs from the neighbouring places with the same heading,
  // and how many of them completed the course.
  int round_runs = 0;
  int round_completed = 0;
};

// The line an end of "the course is complete" has, as its cause.
extern const char *const kCourseComplete;
// A course that the patrol completed with less than this driven is not one:
// the guard held every step where the robot stood (in a corner, say) while
// the legs counted their steps and ended on what the rangers read there.
constexpr double kLeastCourseCm = 100;
extern const char *const kCompleteStanding;

// Counts one run's end into the pose's figures.
void count_run(pose_result *r, const std::string &cause, int bumps, int holds, double time_s, double distance_cm);

// Fills in each result's figures of the places round it (the 8 neighbours
// on the grid, with the same heading).
void count_round(std::vector<pose_result> *results, const std::vector<place> &places);

// Whether a is a better start than b: more runs complete the course; then
// more of those round it; then fewer bumps, fewer held moves, a shorter
// course; then the earlier in the grid's order.
bool better(const pose_result &a, const pose_result &b);

// The lower end of the Wilson score interval for a share of completed runs
// at the confidence of z (1.96 for 95 %, two-sided): the share that the
// pose's completion rate is at least, as far as its runs can tell; 0 for
// no runs. Unlike the plain share it says how many runs stand behind it:
// 5 of 5 is at least 57 %, 20 of 20 at least 84 %.
double wilson_lower(int completed, int runs, double z);

// A checked pose holds when the lower end of its interval at 95 % is at
// least 85 %: of 60 check runs, 57 (86 %) hold and 56 (84 %) do not. A
// pose that completes 9 times in 10 then holds 1 time in 7, one that
// completes 17 in 20 about 1 in 70: with 20 check runs and 70 %, a pose
// of 85 % passed 1 time in 6, and in the 6 x 4 m hall one did (19 of 20),
// which then completed 17 of 20 on seeds no search used.
constexpr double kConfidenceZ = 1.959964;
constexpr int kConfidencePercent = 95;
constexpr double kHoldsAtLeast = 0.85;
bool holds(const pose_result &checked);

// The median of the completed runs' times, s; 0 when none completed.
double median_course_s(const pose_result &r);

// A time as "3 min 12 s" (whole seconds).
std::string minutes_and_seconds(double s);

// A number as the scenario reads it: at most one decimal, none when whole.
std::string decimal_text(double v);

}  // namespace sim::batch

#endif
