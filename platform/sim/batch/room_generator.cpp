#include "platform/sim/batch/room_generator.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace sim::batch {
namespace {

// The hall beyond a doorway: this deep past the wall, and this far along it
// on either side of the opening.
constexpr int kHallDeepCm = 120;
constexpr int kHallAlongCm = 100;
// The map reaches this far past the floor's bounding box: the wall, the
// hall, and the hall's own far wall.
constexpr int kMarginCm = kRoomWallCm + kHallDeepCm + kRoomWallCm;

// SplitMix64, so that a seed makes the same room on every platform (the
// standard library's distributions differ between implementations).
struct draws {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t x = (state += 0x9e3779b97f4a7c15ULL);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }
  // A whole number from lo to hi inclusive.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // A length from lo to hi cm on the map's 5 cm cells.
  int length(int lo, int hi) { return kRoomCellCm * between(lo / kRoomCellCm, hi / kRoomCellCm); }
};

bool inside(const room_rect &r, double x, double y) { return x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1; }

bool overlaps(const room_rect &a, const room_rect &b, int gap) {
  return a.x0 < b.x1 + gap && b.x0 < a.x1 + gap && a.y0 < b.y1 + gap && b.y0 < a.y1 + gap;
}

bool on_floor(const generated_room &room, double x, double y) {
  return x > 0 && x < room.width_cm && y > 0 && y < room.height_cm && !(room.l_shape && inside(room.cut, x, y));
}

// Whether the whole rectangle lies on the room's own floor (no doorway).
bool rect_on_floor(const generated_room &room, const room_rect &r) {
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > room.width_cm || r.y1 > room.height_cm) {
    return false;
  }
  return !(room.l_shape && overlaps(r, room.cut, 0));
}

// A doorway on one of the bounding box's four sides (0 south, 1 east, 2
// north, 3 west), where that side is the room's wall and not the L's cut;
// false when the side has no room for one.
bool place_door(generated_room *room, draws *d, int side) {
  const bool along_x = side == 0 || side == 2;
  const int side_length = along_x ? room->width_cm : room->height_cm;
  // The stretch of the side that is the room's wall.
  int from = 0;
  int to = side_length;
  if (room->l_shape) {
    const room_rect &c = room->cut;
    const bool cut_on_side = side == 0 ? c.y0 == 0 : side == 1 ? c.x1 == room->width_cm
                           : side == 2 ? c.y1 == room->height_cm : c.x0 == 0;
    if (cut_on_side) {
      const int c0 = along_x ? c.x0 : c.y0;
      const int c1 = along_x ? c.x1 : c.y1;
      if (c0 == 0) {
        from = c1;
      } else {
        to = c0;
      }
    }
  }
  const int width = d->length(80, 100);
  constexpr int kFromCorner = 20;
  if (to - from < width + 2 * kFromCorner) {
    return false;
  }
  const int at = from + kFromCorner + d->length(0, to - from - width - 2 * kFromCorner);
  room_rect opening;
  room_rect hall;
  const int w = room->width_cm;
  const int h = room->height_cm;
  const int reach = kRoomWallCm + kHallDeepCm;
  switch (side) {
    case 0:
      opening = {at, -kRoomWallCm, at + width, 0};
      hall = {at - kHallAlongCm, -reach, at + width + kHallAlongCm, -kRoomWallCm};
      break;
    case 1:
      opening = {w, at, w + kRoomWallCm, at + width};
      hall = {w + kRoomWallCm, at - kHallAlongCm, w + reach, at + width + kHallAlongCm};
      break;
    case 2:
      opening = {at, h, at + width, h + kRoomWallCm};
      hall = {at - kHallAlongCm, h + kRoomWallCm, at + width + kHallAlongCm, h + reach};
      break;
    default:
      opening = {-kRoomWallCm, at, 0, at + width};
      hall = {-reach, at - kHallAlongCm, -kRoomWallCm, at + width + kHallAlongCm};
      break;
  }
  room->doors.push_back(opening);
  room->doors.push_back(hall);
  return true;
}

const char *const kCorners[4] = {"south-west", "south-east", "north-east", "north-west"};

std::string metres(int cm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", cm / 100.0);
  return text;
}

}  // namespace

generated_room generate_room(std::uint64_t seed) {
  draws d{seed * 0x2545f4914f6cdd1dULL + 1};
  generated_room room;
  room.seed = seed;
  room.width_cm = d.length(300, 800);
  room.height_cm = d.length(300, 800);
  room.l_shape = d.between(0, 1) == 1;
  int corner = 0;
  if (room.l_shape) {
    // The corner left out: at least 1 m each way, and arms of at least
    // 1.5 m left, so that the robot (30 cm across) can turn in either.
    corner = d.between(0, 3);
    const int cw = d.length(100, room.width_cm - 150);
    const int ch = d.length(100, room.height_cm - 150);
    const bool east = corner == 1 || corner == 2;
    const bool north = corner == 2 || corner == 3;
    room.cut = {east ? room.width_cm - cw : 0, north ? room.height_cm - ch : 0, east ? room.width_cm : cw,
                north ? room.height_cm : ch};
  }
  const int doors = d.between(1, 2);
  const int first_side = d.between(0, 3);
  for (int k = 0, placed = 0; k < 4 && placed < doors; ++k) {
    placed += place_door(&room, &d, (first_side + 2 * k + k / 2) % 4) ? 1 : 0;
  }
  // Furniture: 1 to 3 boxes of 40 cm to 1.2 m, some against a wall, none
  // within 60 cm of a doorway or 40 cm of another box, so that no doorway
  // is blocked and no slot is narrower than the robot.
  const int boxes = d.between(1, 3);
  for (int k = 0; k < boxes; ++k) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int bw = d.length(40, 120);
      const int bh = d.length(40, 80);
      const bool turned = d.between(0, 1) == 1;
      const int w = turned ? bh : bw;
      const int h = turned ? bw : bh;
      room_rect b{d.length(0, room.width_cm - w), d.length(0, room.height_cm - h), 0, 0};
      if (d.between(0, 1) == 1) {  // against the nearest wall of the bounding box
        const int west = b.x0;
        const int east = room.width_cm - w - b.x0;
        const int south = b.y0;
        const int north = room.height_cm - h - b.y0;
        const int nearest = std::min({west, east, south, north});
        b.x0 = nearest == west ? 0 : nearest == east ? room.width_cm - w : b.x0;
        b.y0 = nearest == south ? 0 : nearest == north ? room.height_cm - h : b.y0;
      }
      b.x1 = b.x0 + w;
      b.y1 = b.y0 + h;
      bool fits = rect_on_floor(room, b);
      for (std::size_t i = 0; fits && i < room.doors.size(); i += 2) {
        fits = !overlaps(b, room.doors[i], 60);
      }
      for (const room_rect &other : room.boxes) {
        fits = fits && !overlaps(b, other, 40);
      }
      if (fits) {
        room.boxes.push_back(b);
        break;
      }
    }
  }
  room.description = "room " + std::to_string(seed) + ": " + (room.l_shape ? "an L of " : "a rectangle of ") +
                     metres(room.width_cm) + " x " + metres(room.height_cm) + " m";
  if (room.l_shape) {
    room.description += " (the " + std::string(kCorners[corner]) + " corner, " + metres(room.cut.x1 - room.cut.x0) +
                        " x " + metres(room.cut.y1 - room.cut.y0) + " m, left out)";
  }
  const std::size_t door_count = room.doors.size() / 2;
  room.description += ", " + std::to_string(door_count) + (door_count == 1 ? " doorway, " : " doorways, ") +
                      std::to_string(room.boxes.size()) + (room.boxes.size() == 1 ? " box" : " boxes");
  return room;
}

bool room_free_at(const generated_room &room, double x_cm, double y_cm) {
  bool free = on_floor(room, x_cm, y_cm);
  for (const room_rect &r : room.doors) {
    free = free || inside(r, x_cm, y_cm);
  }
  for (const room_rect &b : room.boxes) {
    free = free && !inside(b, x_cm, y_cm);
  }
  return free;
}

std::string write_generated_room(const generated_room &room, const std::string &folder, const std::string &name) {
  const int columns = (room.width_cm + 2 * kMarginCm) / kRoomCellCm;
  const int rows = (room.height_cm + 2 * kMarginCm) / kRoomCellCm;
  std::string image = "P5\n# " + room.description + "; " + std::to_string(kRoomCellCm) + " cm a pixel\n" +
                      std::to_string(columns) + " " + std::to_string(rows) + "\n255\n";
  for (int r = rows - 1; r >= 0; --r) {  // the top row first
    for (int c = 0; c < columns; ++c) {
      const double x = -kMarginCm + kRoomCellCm * (c + 0.5);
      const double y = -kMarginCm + kRoomCellCm * (r + 0.5);
      image += static_cast<char>(room_free_at(room, x, y) ? 255 : 0);
    }
  }
  const std::string pgm = folder + "/" + name + ".pgm";
  const std::string yaml = folder + "/" + name + ".yaml";
  std::ofstream(pgm, std::ios::binary) << image;
  std::ofstream out(yaml);
  out << "# " << room.description << "\n"
      << "# The floor's bounding box runs from 0 to " << room.width_cm << " cm east and 0 to " << room.height_cm
      << " cm north, with walls " << kRoomWallCm << " cm thick.\n";
  for (const room_rect &b : room.boxes) {
    out << "# a box from " << b.x0 << " " << b.y0 << " to " << b.x1 << " " << b.y1 << "\n";
  }
  out << "image: " << name << ".pgm\nresolution: " << kRoomCellCm / 100.0 << "\norigin: [" << -kMarginCm / 100.0
      << ", " << -kMarginCm / 100.0 << ", 0.0]\noccupied_thresh: 0.65\nfree_thresh: 0.196\nnegate: 0\n";
  out.close();
  if (!out) {
    return "cannot write " + yaml;
  }
  std::ifstream check(pgm, std::ios::binary | std::ios::ate);
  if (!check || static_cast<std::size_t>(check.tellg()) != image.size()) {
    return "cannot write " + pgm;
  }
  return "";
}

}  // namespace sim::batch
