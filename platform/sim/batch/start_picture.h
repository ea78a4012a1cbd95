// The picture of a search for start poses: the map in the run picture's
// conventions, each place tried coloured by the share of its runs that
// completed the course for its best heading, with an arrow for that heading,
// the best pose marked, and beside it the picture of a patrol from there.
#ifndef ROBOT_PLATFORM_SIM_BATCH_START_PICTURE_H
#define ROBOT_PLATFORM_SIM_BATCH_START_PICTURE_H

#include <string>
#include <vector>

#include "platform/room/map.h"
#include "platform/room/run_log.h"

namespace sim::batch {

// A place tried, with the figures of its best heading.
struct start_cell {
  double x_cm = 0;
  double y_cm = 0;
  double heading_deg = 0;
  int completed = 0;
  int runs = 0;
  bool between = false;  // a place between the grid's, tried when the search widened
};

// A pose checked on runs of its own, and whether it held.
struct checked_mark {
  world::pose at;
  int completed = 0;
  int runs = 0;
  bool holds = false;
};

struct start_picture {
  world::occupancy_map map;  // with the boxes
  double grid_cm = 25;
  double radius_cm = 15;
  int runs_per_pose = 1;
  std::vector<start_cell> cells;
  std::vector<checked_mark> checked;
  bool has_best = false;  // a checked pose holds: the best of them is marked
  world::pose best;
  std::string title;
  std::string figures;
  std::string patrol_svg;      // a whole SVG document of the patrol's picture, or ""
  std::string patrol_caption;  // what that patrol was, above it
};

// The whole SVG document; the same input always gives the same bytes.
std::string start_picture_svg(const start_picture &p);

}  // namespace sim::batch

#endif
