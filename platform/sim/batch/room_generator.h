// Plausible rooms made from a seed, for trying the start-pose finder on
// rooms nobody drew by hand: a rectangle or an L of 3 to 8 m a side, walls
// 10 cm thick, one or two doorways opening onto a short stretch of hall
// beyond, and a few boxes as furniture. Written as the room reader takes a
// map (a YAML file beside a binary PGM), with the inside of the south-west
// corner at 0, 0 so that start poses read as distances from its walls.
#ifndef ROBOT_PLATFORM_SIM_BATCH_ROOM_GENERATOR_H
#define ROBOT_PLATFORM_SIM_BATCH_ROOM_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim::batch {

// A rectangle of the room's frame, cm, x0 < x1 and y0 < y1.
struct room_rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct generated_room {
  std::uint64_t seed = 0;
  int width_cm = 0;   // the floor's bounding box, from 0 to width_cm east
  int height_cm = 0;  // and from 0 to height_cm north
  bool l_shape = false;
  room_rect cut;                  // the corner the L leaves out (empty for a rectangle)
  std::vector<room_rect> doors;   // each doorway's opening through the wall, with the hall beyond it
  std::vector<room_rect> boxes;   // furniture, on the floor
  std::string description;        // one line saying what the room is
};

// The cell size of the written map, cm, and the walls' thickness.
constexpr int kRoomCellCm = 5;
constexpr int kRoomWallCm = 10;

// The room the seed makes; the same seed always makes the same room.
generated_room generate_room(std::uint64_t seed);

// Whether the room's floor is free at a point of its frame, cm: inside the
// rectangle or L, through a doorway or in the hall beyond it, and outside
// every box.
bool room_free_at(const generated_room &room, double x_cm, double y_cm);

// Writes NAME.yaml and NAME.pgm into the folder; "" or what went wrong.
std::string write_generated_room(const generated_room &room, const std::string &folder, const std::string &name);

}  // namespace sim::batch

#endif
