// The picture of a run: rendered with rsvg-convert and read back as pixels,
// so what is checked is what a reader sees, not the markup.
#include "platform/room/picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/platform/room/room_fixture.h"
#include "tests/support/program_run.h"

namespace {

using sim::world::activity;
using sim::world::occupancy_map;
using sim::world::run_log;

// The picture's palette, as docs/reference/picture.md names it.
constexpr const char *kWall = "#3b3f4a";
constexpr const char *kFree = "#f4f1ea";
constexpr const char *kPage = "#ffffff";
constexpr const char *kPatrol = "#0072b2";
constexpr const char *kAvoidance = "#e69f00";
constexpr const char *kWarning = "#cc79a7";
constexpr const char *kStopped = "#7f7f7f";
constexpr const char *kStart = "#009e73";
constexpr const char *kPhoto = "#f0e442";
constexpr const char *kBump = "#e41a1c";
constexpr const char *kHeld = "#d55e00";
constexpr const char *kCone = "#56b4e9";

// A 4 m x 4 m room of 5 cm cells, walls round the edge and a block only in
// its upper left (high y, low x): 40 to 80 cm across, 300 to 360 cm up.
occupancy_map test_room() {
  occupancy_map m = room_fixture::room(400, 400);
  room_fixture::block(&m, 40, 300, 80, 360);
  return m;
}

sim::world::pose at(double x, double y, double heading = 0) { return {x, y, heading}; }

// A run with some of everything, placed so that each mark checked below has
// nothing else drawn over it.
run_log busy_log() {
  run_log log;
  log.start = at(60, 60, 0);
  log.end = at(150, 200, 180);
  log.radius_cm = 15;
  log.path = {
      {0, at(60, 60, 0), activity::patrol},
      {1000000, at(300, 60, 0), activity::avoidance},
      {2000000, at(300, 160, 90), activity::warning},
      {3000000, at(300, 260, 90), activity::stopped},
      {4000000, at(300, 260, 90), activity::stopped},
      {5000000, at(300, 260, 90), activity::patrol},
      {6000000, at(150, 200, 180), activity::stopped},
  };
  log.photo_stops = {{1, at(180, 60, 0)}, {2, at(100, 150, 90)}};
  log.detections = {{3500000, at(300, 260, 0), 90, 110, 700, 330, 330}};
  log.avoidances = {{1000000, at(300, 60, 0), {{-45, 40}, {0, 25}, {45, 0}}, 55}};
  log.bumps = {{2500000, at(150, 100, 90)}};
  log.holds = {{5500000, at(230, 300, 0), 0}};
  log.shortened = {{5600000, at(240, 60, 0), 12}, {5700000, at(250, 60, 0), -20}};
  log.people = {{"Ann", {{380, 300}, {350, 320}, {330, 330}}}};
  log.shots = 1;
  log.warnings = 1;
  log.distance_cm = 812;
  log.steps = 9;
  log.closest_wall_cm = 12.5;
  log.t_us = 6000000;
  return log;
}

// Where a world point lands in the rendered image, read from the world
// group's transform and the document's size: the same mapping the writer
// drew with.
struct page_mapping {
  double tx = 0, ty = 0, sx = 0, sy = 0, ox = 0, oy = 0;
  int width = 0, height = 0;
  double px(double x) const { return tx + sx * (x + ox); }
  double py(double y) const { return ty + sy * (y + oy); }
};

std::string attribute(const std::string &doc, std::size_t from, const std::string &name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = doc.find(key, from);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t begin = at + key.size();
  return doc.substr(begin, doc.find('"', begin) - begin);
}

page_mapping mapping_of(const std::string &doc) {
  page_mapping m;
  const std::size_t svg = doc.find("<svg ");
  m.width = std::atoi(attribute(doc, svg, "width").c_str());
  m.height = std::atoi(attribute(doc, svg, "height").c_str());
  EXPECT_EQ(attribute(doc, svg, "viewBox"), "0 0 " + std::to_string(m.width) + " " + std::to_string(m.height));
  const std::string t = attribute(doc, doc.find("<g id=\"world\""), "transform");
  EXPECT_EQ(std::sscanf(t.c_str(), "translate(%lf,%lf) scale(%lf,%lf) translate(%lf,%lf)", &m.tx, &m.ty, &m.sx, &m.sy,
                        &m.ox, &m.oy),
            6)
      << t;
  return m;
}

// Where the group with this id starts and ends, its nested groups counted.
std::pair<std::size_t, std::size_t> group_span(const std::string &doc, const std::string &id) {
  const std::size_t begin = doc.find("<g id=\"" + id + "\"");
  if (begin == std::string::npos) {
    return {begin, begin};
  }
  int depth = 0;
  for (std::size_t i = begin; i < doc.size(); ++i) {
    if (doc.compare(i, 3, "<g ") == 0 || doc.compare(i, 3, "<g>") == 0) {
      ++depth;
    } else if (doc.compare(i, 4, "</g>") == 0 && --depth == 0) {
      return {begin, i};
    }
  }
  return {begin, std::string::npos};
}

// The flipped group of the world's coordinates.
std::pair<std::size_t, std::size_t> world_group(const std::string &doc) { return group_span(doc, "world"); }

// The markup of the group with this id.
std::string group(const std::string &doc, const std::string &id) {
  const auto [begin, end] = group_span(doc, id);
  return begin == std::string::npos || end == std::string::npos ? "" : doc.substr(begin, end - begin);
}

std::string find_rsvg() {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/rsvg-convert";
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

struct image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  std::string colour(double x, double y) const {
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    if (ix < 0 || iy < 0 || ix >= width || iy >= height) {
      return "outside";
    }
    const std::uint8_t *p =
        &rgba[(static_cast<std::size_t>(iy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(ix)) * 4];
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p[0], p[1], p[2]);
    return p[3] == 255 ? hex : std::string(hex) + " alpha " + std::to_string(p[3]);
  }
};

// Colours equal within a few levels a channel (the renderer's rounding).
bool near_colour(const std::string &got, const std::string &want) {
  if (got.size() != 7 || got[0] != '#') {
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    const long g = std::strtol(got.substr(1 + 2 * c, 2).c_str(), nullptr, 16);
    const long w = std::strtol(want.substr(1 + 2 * c, 2).c_str(), nullptr, 16);
    if (std::labs(g - w) > 6) {
      return false;
    }
  }
  return true;
}

// What a translucent paint over the free floor looks like.
std::string over_free(const char *paint, double opacity) {
  std::string out = "#";
  for (int c = 0; c < 3; ++c) {
    const long f = std::strtol(std::string(kFree).substr(1 + 2 * c, 2).c_str(), nullptr, 16);
    const long p = std::strtol(std::string(paint).substr(1 + 2 * c, 2).c_str(), nullptr, 16);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02lx", std::lround(f * (1 - opacity) + p * opacity));
    out += hex;
  }
  return out;
}

int count_in(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// The size of the title's text, px.
double title_size(const std::string &doc) {
  const std::size_t text = doc.rfind("<text ", doc.find(">Simulated patrol: "));
  return std::atof(attribute(doc, text, "font-size").c_str());
}

// Renders the document to PNG with rsvg-convert (run directly, not through
// system(), which the sim takes over) and reads it back as RGBA.
// Checks of what a reader sees at a few places of a picture: each spot's
// colour, or, for "not", any colour but that one.
struct seen {
  const char *what;
  double x_cm, y_cm;
  std::string colour;
  bool is_not = false;
};

void expect_seen(const image &img, const page_mapping &m, const std::vector<seen> &spots) {
  for (const seen &s : spots) {
    const std::string got = img.colour(m.px(s.x_cm), m.py(s.y_cm));
    EXPECT_EQ(near_colour(got, s.colour), !s.is_not)
        << s.what << " at (" << s.x_cm << ", " << s.y_cm << ") cm: " << got << (s.is_not ? ", not " : ", expected ")
        << s.colour;
  }
}

class picture_test : public ::testing::Test {
 protected:
  void SetUp() override {
    rsvg_ = find_rsvg();
    if (rsvg_.empty()) {
      GTEST_SKIP() << "rsvg-convert (Debian's librsvg2-bin, installed by scripts/setup) is not on PATH";
    }
    dir_ = make_scratch_dir("picture");
  }

  // The picture drawn, and at each spot the colour it should (or should not)
  // have there.
  void expect_picture_shows(const std::string &doc, const std::vector<seen> &spots) {
    image img;
    std::string why;
    ASSERT_TRUE(render(doc, &img, &why)) << why;
    expect_seen(img, mapping_of(doc), spots);
  }

  // False, with the reason in *why, when rsvg-convert refuses the document.
  bool render(const std::string &doc, image *out, std::string *why) {
    const std::string svg = dir_ + "/run.svg";
    const std::string png = dir_ + "/run.png";
    const std::string log = dir_ + "/rsvg.err";
    write_file(svg, doc);
    std::remove(png.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
      if (std::freopen(log.c_str(), "w", stderr) == nullptr) {
        _exit(126);
      }
      execl(rsvg_.c_str(), "rsvg-convert", "-o", png.c_str(), svg.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      *why = "rsvg-convert failed: " + read_file(log);
      return false;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&img, png.c_str()) == 0) {
      *why = std::string("cannot read the PNG: ") + img.message;
      return false;
    }
    img.format = PNG_FORMAT_RGBA;
    out->width = static_cast<int>(img.width);
    out->height = static_cast<int>(img.height);
    out->rgba.assign(PNG_IMAGE_SIZE(img), 0);
    if (png_image_finish_read(&img, nullptr, out->rgba.data(), 0, nullptr) == 0) {
      *why = std::string("cannot decode the PNG: ") + img.message;
      return false;
    }
    return true;
  }

  std::string rsvg_;
  std::string dir_;
};

TEST_F(picture_test, shows_each_mark_in_its_colour_where_the_log_puts_it) {
  const std::string doc = sim::world::picture_svg(test_room(), busy_log());
  image img;
  std::string why;
  ASSERT_TRUE(render(doc, &img, &why)) << why;
  const page_mapping m = mapping_of(doc);
  ASSERT_EQ(img.width, m.width);
  ASSERT_EQ(img.height, m.height);

  struct spot {
    const char *what;
    double x_cm, y_cm;
    const char *colour;
  };
  const spot spots[] = {
      {"the block of wall", 60, 330, kWall},
      {"the wall round the edge", 2.5, 200, kWall},
      {"free floor far from everything", 130, 250, kFree},
      {"the start pose's disc centre", 60, 60, kStart},
      {"photo stop 1", 180, 60, kPhoto},
      {"photo stop 2", 100, 150, kPhoto},
      {"the bump", 150, 100, kBump},
      {"the held move, above its bar", 230, 304, kHeld},
      {"a patrol leg", 240, 60, kPatrol},
      {"the avoidance", 300, 110, kAvoidance},
      {"the warning", 300, 210, kWarning},
      {"the stop on the spot", 300, 260, kStopped},
      {"the page beyond the map", -100, 200, "outside"},
  };
  for (const spot &s : spots) {
    const std::string got = img.colour(m.px(s.x_cm), m.py(s.y_cm));
    if (std::string(s.colour) == "outside") {
      EXPECT_TRUE(near_colour(got, kPage) || got == "outside") << s.what << ": " << got;
    } else {
      EXPECT_TRUE(near_colour(got, s.colour))
          << s.what << " at (" << s.x_cm << ", " << s.y_cm << ") cm, pixel (" << m.px(s.x_cm) << ", " << m.py(s.y_cm)
          << "): " << got << ", expected " << s.colour;
    }
  }
}


TEST_F(picture_test, a_fan_lies_under_the_path_and_shows_only_the_beams_that_saw_an_obstacle) {
  run_log log;
  log.start = log.end = at(300, 300, 0);
  log.path = {{0, at(140, 80, 90), activity::patrol}, {1000000, at(140, 160, 90), activity::stopped}};
  // The front ranger read 40 cm, the front left 200 cm: no obstacle.
  log.avoidances = {{0, at(100, 120, 0), {{-45, 0}, {0, 40}, {45, 200}}, 55}};
  const std::string doc = sim::world::picture_svg(test_room(), log);
  image img;
  std::string why;
  ASSERT_TRUE(render(doc, &img, &why)) << why;
  const page_mapping m = mapping_of(doc);
  expect_seen(img, m,
              {
                  {"the path where it crosses the front beam", 140, 120, kPatrol},
                  {"the front beam beside the path", 133, 128, over_free(kAvoidance, 0.3)},
                  {"the front beam beyond its reading", 165, 120, kFree},
                  {"the front left beam, far off its 200 cm", 174, 194, kFree},
              });
}

TEST_F(picture_test, a_presence_cone_stops_at_the_walls_the_sensor_cannot_see_through) {
  // A wall across the room at x 200 to 210, with a doorway at y 180 to 220;
  // the sensor looks east from (100, 200).
  occupancy_map room = test_room();
  room_fixture::block(&room, 200, 5, 210, 180);
  room_fixture::block(&room, 200, 220, 210, 395);
  run_log log;
  log.start = log.end = at(100, 200, 0);
  log.detections = {{0, at(100, 200, 0), 0, 110, 700, 150, 200}};
  const std::string doc = sim::world::picture_svg(room, log);
  const std::string tint = over_free(kCone, 0.1);
  expect_picture_shows(doc,
              {
                  {"in the cone before the wall", 150, 260, tint},
                  {"through the doorway", 290, 205, tint},
                  {"through the doorway, far off", 370, 212, tint},
                  {"beyond the wall, north of the doorway", 290, 350, kFree},
                  {"beyond the wall, south of the doorway", 290, 120, kFree},
                  {"beside the robot, outside the cone", 110, 280, kFree},
              });
}

TEST_F(picture_test, a_photo_stop_is_drawn_over_a_bump_and_a_held_move_at_its_place) {
  run_log log;
  log.start = log.end = at(300, 300, 0);
  log.bumps = {{0, at(150, 150, 0)}, {0, at(250, 150, 0)}};
  log.holds = {{0, at(150, 150, 0), 0}};
  log.photo_stops = {{1, at(150, 150, 0)}};
  const std::string doc = sim::world::picture_svg(test_room(), log);
  expect_picture_shows(doc,
              {
                  {"the photo stop, where the robot bumped and was held", 150, 150, kPhoto},
                  {"the held move's octagon round them", 155.5, 152.5, kHeld},
                  {"the bump's cross out of the diamond", 153.5, 153.5, kBump},
                  {"a bump on its own", 250, 150, kBump},
              });
}

TEST(picture_document, what_happened_many_times_at_one_place_is_drawn_once_with_its_count) {
  run_log log;
  log.start = log.end = at(300, 300, 0);
  for (int i = 0; i < 20; ++i) {  // the robot's disc is 30 cm across: all at one place
    log.avoidances.push_back({i, at(200 + i % 3, 200 + i % 2, 0), {{-45, 30}, {0, 25}, {45, 0}}, 55});
  }
  log.avoidances.push_back({20, at(300, 100, 0), {{-45, 30}, {0, 25}, {45, 0}}, 55});
  log.holds = {{0, at(100, 300, 0), 0}, {1, at(101, 300, 0), 0}, {2, at(100, 310, 0), 0}, {3, at(300, 300, 0), 0}};
  for (int i = 1; i <= 5; ++i) {
    log.photo_stops.push_back({i, i == 4 ? at(300, 150, 0) : at(150 + i, 150, 0)});
  }
  const std::string doc = sim::world::picture_svg(test_room(), log);
  EXPECT_EQ(count_in(group(doc, "avoidances"), "<circle "), 2);
  EXPECT_EQ(count_in(group(doc, "holds"), "fill=\"" + std::string(kHeld) + "\""), 2);
  EXPECT_EQ(count_in(group(doc, "photo-stops"), "<path "), 2);
  // The counts on their tags (dark on orange for avoidances, white on
  // vermillion for held moves) and the photo stops' numbers, bold, each once.
  const std::string dark = "font-weight=\"bold\" fill=\"#222222\">";
  for (const std::string &label :
       {dark + "\u00d720<", std::string("fill=\"#ffffff\">\u00d73<"), dark + "1\u20133, 5<", dark + "4<"}) {
    EXPECT_EQ(count_in(doc, label), 1) << label;
  }
  EXPECT_EQ(count_in(doc, "\u00d71<"), 0);  // no count where it happened once
  EXPECT_NE(doc.find("avoidances 21, bumps 0, held moves 4"), std::string::npos);
}

TEST(picture_document, text_grows_with_the_picture_from_a_least_size) {
  occupancy_map hall;  // 20 m x 10 m
  hall.width = 400;
  hall.height = 200;
  hall.resolution_cm = 5;
  hall.wall.assign(80000, 0);
  const std::string small_doc = sim::world::picture_svg(room_fixture::room(100, 100), run_log{});
  const std::string room_doc = sim::world::picture_svg(test_room(), run_log{});
  const std::string hall_doc = sim::world::picture_svg(hall, run_log{});
  EXPECT_EQ(title_size(small_doc), 16);
  EXPECT_GE(title_size(room_doc), 16);
  EXPECT_GT(title_size(hall_doc), 2 * title_size(small_doc));
  // Shrunk to 1200 px across, the hall's title still reads at 12 px or more.
  const int width = mapping_of(hall_doc).width;
  EXPECT_GE(title_size(hall_doc) * 1200 / width, 12) << width;
  EXPECT_LE(width, 3000);
}

TEST_F(picture_test, north_is_up_and_west_is_left) {
  const std::string doc = sim::world::picture_svg(test_room(), run_log{});
  image img;
  std::string why;
  ASSERT_TRUE(render(doc, &img, &why)) << why;
  const page_mapping m = mapping_of(doc);
  // The map's corners on the page: (0, 400) cm is its upper left.
  const double left = m.px(0), right = m.px(400), top = m.py(400), bottom = m.py(0);
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  const double bx = m.px(60), by = m.py(330);
  EXPECT_LT(bx, (left + right) / 2);
  EXPECT_LT(by, (top + bottom) / 2);
  EXPECT_TRUE(near_colour(img.colour(bx, by), kWall)) << img.colour(bx, by);
  // Where the block would be, were the picture mirrored either way.
  EXPECT_TRUE(near_colour(img.colour(m.px(60), m.py(70)), kFree)) << img.colour(m.px(60), m.py(70));
  EXPECT_TRUE(near_colour(img.colour(m.px(340), m.py(330)), kFree)) << img.colour(m.px(340), m.py(330));
}

TEST_F(picture_test, a_map_turned_and_moved_by_its_origin_draws_its_cells_there) {
  occupancy_map m;
  m.width = 4;
  m.height = 2;
  m.resolution_cm = 25;
  m.origin_x_cm = 100;
  m.origin_y_cm = 50;
  m.origin_yaw_deg = 90;
  m.wall.assign(8, 0);
  m.wall[0] = 1;  // cell (0, 0): turned a quarter round the origin, it covers x 75..100, y 50..75
  const std::string doc = sim::world::picture_svg(m, run_log{});
  image img;
  std::string why;
  ASSERT_TRUE(render(doc, &img, &why)) << why;
  const page_mapping pm = mapping_of(doc);
  EXPECT_TRUE(near_colour(img.colour(pm.px(87.5), pm.py(62.5)), kWall)) << img.colour(pm.px(87.5), pm.py(62.5));
  // Cell (3, 1), free, is centred at (87.5, 37.5) in the map's own cells.
  EXPECT_TRUE(near_colour(img.colour(pm.px(62.5), pm.py(137.5)), kFree)) << img.colour(pm.px(62.5), pm.py(137.5));
  // The unturned place of cell (0, 0) is off the map.
  EXPECT_FALSE(near_colour(img.colour(pm.px(112.5), pm.py(62.5)), kWall));
}

TEST_F(picture_test, empty_logs_and_maps_still_give_a_picture) {
  occupancy_map no_map;
  struct kase {
    const char *what;
    occupancy_map map;
  };
  for (const kase &k : {kase{"a room and nothing done", test_room()}, kase{"no map and nothing done", no_map}}) {
    const std::string doc = sim::world::picture_svg(k.map, run_log{});
    image img;
    std::string why;
    EXPECT_TRUE(render(doc, &img, &why)) << k.what << ": " << why;
    EXPECT_GT(img.width, 0) << k.what;
    EXPECT_NE(doc.find("closest to a wall none"), std::string::npos) << k.what;
  }
}

TEST_F(picture_test, a_large_map_stays_small) {
  // A 20 m x 10 m floor of 5 cm cells, every other column a wall: 200 runs
  // a row, so merging runs per row alone would leave 40,000 rectangles.
  occupancy_map m;
  m.width = 400;
  m.height = 200;
  m.wall.assign(80000, 0);
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; x += 2) {
      m.wall[static_cast<std::size_t>(y * m.width + x)] = 1;
    }
  }
  const std::string doc = sim::world::picture_svg(m, busy_log());
  EXPECT_LT(doc.size(), 40000u);
  image img;
  std::string why;
  ASSERT_TRUE(render(doc, &img, &why)) << why;
  const page_mapping pm = mapping_of(doc);
  EXPECT_LE(img.width, 3000);
  EXPECT_TRUE(near_colour(img.colour(pm.px(1002.5), pm.py(450)), kWall)) << img.colour(pm.px(1002.5), pm.py(450));
  EXPECT_TRUE(near_colour(img.colour(pm.px(1007.5), pm.py(450)), kFree)) << img.colour(pm.px(1007.5), pm.py(450));
}

TEST_F(picture_test, names_are_escaped_for_xml) {
  run_log log = busy_log();
  log.people[0].name = "Ann <&> \"Bo\"";
  const std::string doc = sim::world::picture_svg(test_room(), log);
  EXPECT_NE(doc.find("Ann &lt;&amp;&gt; &quot;Bo&quot;"), std::string::npos);
  EXPECT_EQ(doc.find("<&>"), std::string::npos);
  image img;
  std::string why;
  EXPECT_TRUE(render(doc, &img, &why)) << why;
}

// Checks of the document alone, no rendering needed.
TEST(picture_document, no_text_is_inside_the_flipped_group) {
  const std::string doc = sim::world::picture_svg(test_room(), busy_log());
  const auto [begin, end] = world_group(doc);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(attribute(doc, begin, "transform").find("scale("), std::string::npos);
  EXPECT_EQ(doc.substr(begin, end - begin).find("<text"), std::string::npos);
  // The labels are there, outside: title, legend, photo numbers, the name.
  for (const char *label : {">start<", ">end<", ">patrol<", ">avoidance<", ">warning<", ">stopped<", ">2<", ">Ann<",
                            ">1 m<", "8.1 m driven", "photo stops 2", "bumps 1", "held moves 1, shortened 2",
                            ">move held by the guard<", "closest to a wall 12.5 cm"}) {
    EXPECT_NE(doc.find(label), std::string::npos) << label;
  }
}

TEST(picture_document, the_same_log_gives_the_same_bytes) {
  EXPECT_EQ(sim::world::picture_svg(test_room(), busy_log()), sim::world::picture_svg(test_room(), busy_log()));
}

TEST(picture_document, a_wild_coordinate_neither_hangs_nor_swells_the_document) {
  run_log log = busy_log();
  log.people.push_back({"far", {{1e12, -1e12}, {std::nan(""), 5}}});
  log.detections.push_back({0, at(1e12, std::nan(""), 0), 0, 110, 700, 5, 5});
  log.holds.push_back({0, at(std::nan(""), -1e12, 0), 0});
  const std::string doc = sim::world::picture_svg(test_room(), log);
  EXPECT_LT(doc.size(), 40000u);
  EXPECT_LE(mapping_of(doc).width, 3000);
  EXPECT_EQ(doc.find("nan"), std::string::npos);
  EXPECT_EQ(doc.find("inf"), std::string::npos);
}

TEST(picture_document, a_coordinate_just_below_zero_reads_without_a_minus_sign) {
  run_log log = busy_log();
  log.people.push_back({"edge", {{-0.04, 100}, {-0.04, 140}}});
  const std::string doc = sim::world::picture_svg(test_room(), log);
  EXPECT_FALSE(std::regex_search(doc, std::regex("-0\\.0*(?![0-9])"))) << "a \"-0.0\" in the document";
}

TEST(picture_document, write_picture_writes_the_document_or_says_it_could_not) {
  const std::string dir = make_scratch_dir("picture-write");
  const std::string path = dir + "/run.svg";
  ASSERT_TRUE(sim::world::write_picture(path, test_room(), busy_log()));
  EXPECT_EQ(read_file(path), sim::world::picture_svg(test_room(), busy_log()));
  EXPECT_FALSE(sim::world::write_picture(dir + "/no/such/dir/run.svg", test_room(), busy_log()));
  EXPECT_FALSE(sim::world::write_picture(dir, test_room(), busy_log()));
}

}  // namespace
