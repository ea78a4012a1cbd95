// The picture of a run: an SVG of the room and what the robot did in it.
#ifndef ROBOT_PLATFORM_ROOM_PICTURE_H
#define ROBOT_PLATFORM_ROOM_PICTURE_H

#include <string>

#include "platform/room/map.h"
#include "platform/room/run_log.h"

namespace sim::world {

// The whole SVG document: the map's walls, a 1 m grid and a scale bar; the
// path coloured by activity with a legend; the start and end poses with
// their headings; the photo stops, numbered; each person's track and, at each
// detection, the sensor's cone; each avoidance with the ranger fan that
// started it; every bump. World coordinates in a flipped group, so north is
// up; text outside it, so it reads the right way.
std::string picture_svg(const occupancy_map &map, const run_log &log);

// Writes it to a file; false when the file cannot be written.
bool write_picture(const std::string &path, const occupancy_map &map, const run_log &log);

// For other drawings of a room in the picture's conventions: the free floor
// and the walls as the picture draws them, each a group in the map's frame
// (cm) to go inside a group whose y axis points north, and its colours.
std::string map_floor_svg(const occupancy_map &map);
std::string map_walls_svg(const occupancy_map &map);
struct picture_palette {
  const char *page, *free, *wall, *grid, *frame, *text, *start, *start_edge;
};
picture_palette picture_colours();
// A number as the picture writes it: a fixed count of decimals, never
// "-0.0", never "nan"; and text made safe to stand in the document.
std::string svg_number(double v, int decimals);
std::string xml_text(const std::string &s);

// Where things go on a page in the picture's conventions, px: the world
// area (cm) as a map of at most 2 px a cm and 2200 x 1600 px, the title
// above it, metre labels left of it and below, the legend to its right.
// Text and marks grow with a large map (u). Every value is rounded the way
// it is written, so that text placed from it meets the drawing exactly.
struct page_area {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // cm
};
struct page_layout {
  page_area world;
  double scale = 1;  // px per cm
  double u = 1;      // px per px of the smallest sizes: how much text and marks grew
  double left = 0, top = 0, map_w = 0, map_h = 0, width = 0, height = 0;
  double legend_x = 0;

  double x(double cm) const { return left + (cm - world.min_x) * scale; }
  double y(double cm) const { return top + map_h - (cm - world.min_y) * scale; }
  // A size on the page (px at the smallest), in the world group's units.
  double cm(double px) const { return px * u / scale; }
};
// The page's margins at the smallest size, px.
namespace page {
constexpr double kPad = 16;
constexpr double kAxisRoom = 34;   // left of the map, for the metre labels
constexpr double kTitleRoom = 58;  // above the map
constexpr double kBelowRoom = 64;  // below the map: metre labels and scale bar
constexpr double kLegendGap = 28;
constexpr double kLegendRow = 22;
constexpr double kGridCm = 100;    // the metre grid
}  // namespace page
// title_px: the title's width at the smallest size; the legend's rows and
// width at the smallest size.
page_layout lay_out_page(const page_area &world, double title_px, int legend_rows, double legend_width_px);

}  // namespace sim::world

#endif
