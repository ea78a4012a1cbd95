// The generated rooms: within the sizes promised, every kind made, the
// furniture on the floor and clear of the doorways, the floor all one piece
// that the robot fits in, and the map the room reader reads back as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "platform/sim/batch/room_generator.h"
#include "platform/sim/batch/start_poses.h"
#include "platform/room/map.h"
#include "tests/support/program_run.h"

namespace {

using sim::batch::generated_room;
using sim::batch::room_rect;

bool inside(const room_rect &r, double x, double y) { return x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1; }

// Free cells of the map reached from the first free one, four ways.
std::size_t reached(const sim::world::occupancy_map &m, std::size_t *free_cells) {
  std::vector<std::uint8_t> seen(m.wall.size(), 0);
  *free_cells = static_cast<std::size_t>(std::count(m.wall.begin(), m.wall.end(), 0));
  const auto first = std::find(m.wall.begin(), m.wall.end(), 0);
  if (first == m.wall.end()) {
    return 0;
  }
  std::deque<std::size_t> todo{static_cast<std::size_t>(first - m.wall.begin())};
  seen[todo.front()] = 1;
  std::size_t count = 0;
  while (!todo.empty()) {
    const std::size_t at = todo.front();
    todo.pop_front();
    ++count;
    const int cx = static_cast<int>(at % static_cast<std::size_t>(m.width));
    const int cy = static_cast<int>(at / static_cast<std::size_t>(m.width));
    for (const auto &[dx, dy] : {std::pair<int, int>{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      if (!m.is_wall(cx + dx, cy + dy)) {
        const std::size_t next = static_cast<std::size_t>(cy + dy) * static_cast<std::size_t>(m.width) +
                                 static_cast<std::size_t>(cx + dx);
        if (seen[next] == 0) {
          seen[next] = 1;
          todo.push_back(next);
        }
      }
    }
  }
  return count;
}

// Without yaml-cpp (the armhf cross build) every load says that the build
// reads no maps, and the rooms cannot be read back.
bool build_reads_maps() {
  sim::world::occupancy_map m;
  return sim::world::load_map("/nonexistent/probe.yaml", &m).find("reads no maps") == std::string::npos;
}

TEST(RoomGenerator, RoomsKeepToTheirSizesAndTheirFurnitureToTheFloor) {
  if (!build_reads_maps()) {
    GTEST_SKIP() << "this build of the simulated robot reads no maps (no yaml-cpp)";
  }
  const std::string dir = make_scratch_dir("rooms");
  int l_shapes = 0;
  int two_doors = 0;
  int three_boxes = 0;
  constexpr int kRooms = 60;
  for (std::uint64_t seed = 1; seed <= kRooms; ++seed) {
    const generated_room room = sim::batch::generate_room(seed);
    SCOPED_TRACE(room.description);
    for (const int side : {room.width_cm, room.height_cm}) {
      EXPECT_GE(side, 300);
      EXPECT_LE(side, 800);
    }
    if (room.l_shape) {
      ++l_shapes;
      // Both arms at least 1.5 m wide, the corner left out at least 1 m.
      EXPECT_GE(room.width_cm - (room.cut.x1 - room.cut.x0), 150);
      EXPECT_GE(room.height_cm - (room.cut.y1 - room.cut.y0), 150);
      EXPECT_GE(room.cut.x1 - room.cut.x0, 100);
      EXPECT_GE(room.cut.y1 - room.cut.y0, 100);
    }
    const std::size_t doors = room.doors.size() / 2;
    EXPECT_GE(doors, 1u);
    EXPECT_LE(doors, 2u);
    two_doors += doors == 2 ? 1 : 0;
    EXPECT_GE(room.boxes.size(), 1u);
    EXPECT_LE(room.boxes.size(), 3u);
    three_boxes += room.boxes.size() == 3 ? 1 : 0;
    for (const room_rect &b : room.boxes) {
      EXPECT_GE(b.x0, 0);
      EXPECT_GE(b.y0, 0);
      EXPECT_LE(b.x1, room.width_cm);
      EXPECT_LE(b.y1, room.height_cm);
      EXPECT_FALSE(room.l_shape && b.x0 < room.cut.x1 && room.cut.x0 < b.x1 && b.y0 < room.cut.y1 &&
                   room.cut.y0 < b.y1)
          << "a box in the corner left out";
      for (std::size_t d = 0; d < room.doors.size(); d += 2) {
        const room_rect &o = room.doors[d];
        EXPECT_FALSE(b.x0 < o.x1 + 60 && o.x0 < b.x1 + 60 && b.y0 < o.y1 + 60 && o.y0 < b.y1 + 60)
            << "a box within 60 cm of a doorway";
      }
    }
    const std::string name = "room-" + std::to_string(seed);
    ASSERT_EQ(sim::batch::write_generated_room(room, dir, name), "");
    sim::world::occupancy_map map;
    ASSERT_EQ(sim::world::load_map(dir + "/" + name + ".yaml", &map), "");
    // The map says what the room says, cell by cell at the cells' centres.
    for (int cy = 0; cy < map.height; cy += 3) {
      for (int cx = 0; cx < map.width; cx += 3) {
        double x = 0;
        double y = 0;
        sim::world::centre_of(map, cx, cy, &x, &y);
        ASSERT_EQ(map.is_wall(cx, cy), !sim::batch::room_free_at(room, x, y)) << x << " " << y;
      }
    }
    for (const room_rect &b : room.boxes) {
      int cx = 0;
      int cy = 0;
      sim::world::cell_of(map, (b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0, &cx, &cy);
      EXPECT_TRUE(map.is_wall(cx, cy)) << "a box's middle is free";
    }
    // One piece of floor, with room for the robot and the finder's jitter.
    std::size_t free_cells = 0;
    EXPECT_EQ(reached(map, &free_cells), free_cells) << "floor cut off from the rest";
    EXPECT_FALSE(sim::batch::free_places(map, {-1e6, -1e6, 1e6, 1e6}, 25, 20.1, 10).empty());
    EXPECT_FALSE(inside(room.cut, room.width_cm / 2.0, room.height_cm / 2.0) && !room.l_shape);
  }
  // Every kind of room is made.
  EXPECT_GT(l_shapes, kRooms / 4);
  EXPECT_LT(l_shapes, kRooms * 3 / 4);
  EXPECT_GT(two_doors, 0);
  EXPECT_GT(three_boxes, 0);
}

TEST(RoomGenerator, TheSameSeedWritesTheSameBytesAndAnotherAnotherRoom) {
  const std::string dir = make_scratch_dir("rooms");
  for (const char *name : {"a", "b"}) {
    ASSERT_EQ(sim::batch::write_generated_room(sim::batch::generate_room(7), dir, name), "");
  }
  ASSERT_EQ(sim::batch::write_generated_room(sim::batch::generate_room(8), dir, "c"), "");
  EXPECT_EQ(read_file(dir + "/a.pgm"), read_file(dir + "/b.pgm"));
  const std::string yaml = read_file(dir + "/a.yaml");
  EXPECT_EQ(read_file(dir + "/b.yaml").substr(yaml.find("image:") + 8), yaml.substr(yaml.find("image:") + 8));
  EXPECT_NE(read_file(dir + "/a.pgm"), read_file(dir + "/c.pgm"));
  EXPECT_NE(yaml.find("# room 7: "), std::string::npos) << yaml;
}

}  // namespace
