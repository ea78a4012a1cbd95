// Rooms drawn by hand for the tests of the world: a grid of 5 cm cells with
// walls one cell thick round the edge, and blocks of wall where a case
// wants them.
#ifndef ROBOT_TESTS_PLATFORM_ROOM_ROOM_FIXTURE_H
#define ROBOT_TESTS_PLATFORM_ROOM_ROOM_FIXTURE_H

#include <cmath>

#include "platform/room/map.h"

namespace room_fixture {

constexpr double kCell = 5;

// width_cm x height_cm, its lower-left corner at the map frame's origin;
// the free space runs from 5 to width - 5 (and height - 5).
inline sim::world::occupancy_map room(int width_cm, int height_cm) {
  sim::world::occupancy_map m;
  m.resolution_cm = kCell;
  m.width = static_cast<int>(width_cm / kCell);
  m.height = static_cast<int>(height_cm / kCell);
  m.wall.assign(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height), 0);
  for (int x = 0; x < m.width; ++x) {
    m.wall[static_cast<std::size_t>(x)] = 1;
    m.wall[static_cast<std::size_t>((m.height - 1) * m.width + x)] = 1;
  }
  for (int y = 0; y < m.height; ++y) {
    m.wall[static_cast<std::size_t>(y * m.width)] = 1;
    m.wall[static_cast<std::size_t>(y * m.width + m.width - 1)] = 1;
  }
  return m;
}

// Makes wall of every cell that holds a point of [x0, x1) x [y0, y1), cm.
inline void block(sim::world::occupancy_map *m, double x0, double y0, double x1, double y1) {
  for (int cy = static_cast<int>(std::floor(y0 / kCell)); cy * kCell < y1; ++cy) {
    for (int cx = static_cast<int>(std::floor(x0 / kCell)); cx * kCell < x1; ++cx) {
      if (cx >= 0 && cy >= 0 && cx < m->width && cy < m->height) {
        m->wall[static_cast<std::size_t>(cy * m->width + cx)] = 1;
      }
    }
  }
}

}  // namespace room_fixture

#endif
