// A room as an occupancy grid, in the form indoor robots already use: a YAML
// file (image, resolution, origin, occupied_thresh, free_thresh, negate)
// beside a PGM (binary P5 or plain P2) or PNG image whose rows are stored top
// first, so that the image's lower-left pixel sits at the origin.
#ifndef ROBOT_PLATFORM_ROOM_MAP_H
#define ROBOT_PLATFORM_ROOM_MAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim::world {

// Angles are degrees throughout; radians only for the C library's cos and sin.
constexpr double kPi = 3.14159265358979323846;
inline double rad(double deg) { return deg * kPi / 180.0; }

struct occupancy_map {
  int width = 0;   // cells
  int height = 0;  // cells
  double resolution_cm = 5;  // the side of a cell
  // The pose of the lower-left corner of the lower-left cell in the map's
  // frame: cm, cm, degrees (counter-clockwise).
  double origin_x_cm = 0;
  double origin_y_cm = 0;
  double origin_yaw_deg = 0;
  // Row 0 is the bottom row: cell (cx, cy) is wall[cy * width + cx], 1 for a
  // wall (occupied, or unknown, which counts as a wall), 0 for free.
  std::vector<std::uint8_t> wall;

  // Cells outside the map count as walls.
  bool is_wall(int cx, int cy) const {
    return cx < 0 || cy < 0 || cx >= width || cy >= height ||
           wall[static_cast<std::size_t>(cy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(cx)] != 0;
  }
};

// Reads the map named by a YAML file (see the README for the keys). Empty on
// success; otherwise a message naming the file (the YAML or the image) and
// what is wrong with it. On failure *out is left as it was.
std::string load_map(const std::string &yaml_path, occupancy_map *out);

// The resolutions a map may have, cm a cell, and how far from the frame's
// origin its corners may lie: the room's code looks at every cell within a
// metre or so of the robot at every centimetre it moves, so a finer grid
// would take it minutes a move; and positions in a room are within 10 km.
constexpr double kFinestResolutionCm = 1;
constexpr double kCoarsestResolutionCm = 1000;
constexpr double kFarthestMapCm = 1e6;

// The cell that holds a point of the map's frame (cm), and the centre of a
// cell in that frame; both follow the origin's place and yaw.
void cell_of(const occupancy_map &m, double x_cm, double y_cm, int *cx, int *cy);
void centre_of(const occupancy_map &m, int cx, int cy, double *x_cm, double *y_cm);

// Makes wall of every cell whose centre lies inside the box (x, y its
// lower-left corner, w by h, cm in the map's frame), as a scenario's box
// line does; on a map square with its frame only the cells about the box
// are looked at.
void add_box_walls(occupancy_map *m, double x_cm, double y_cm, double w_cm, double h_cm);

// A point of the map's frame in the map's own axes: cm from the origin,
// turned back by the origin's yaw (exactly, at quarter turns), where cell
// (cx, cy) spans [cx, cx + 1) x [cy, cy + 1) times the resolution. cell_of
// and the room's geometry both place points through it.
void local_of(const occupancy_map &m, double x_cm, double y_cm, double *lx_cm, double *ly_cm);

// A distance in cells (a local coordinate over the resolution) as a cell
// index; points far outside, or not a number, give an index outside every
// map.
int cell_index(double cells);

}  // namespace sim::world

#endif
