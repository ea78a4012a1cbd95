// The picture of a run: an SVG of the room and what the robot did in it.
#ifndef ROBOT_PLATFORM_SIM_WORLD_PICTURE_H
#define ROBOT_PLATFORM_SIM_WORLD_PICTURE_H

#include <string>

#include "platform/sim/world/map.h"
#include "platform/sim/world/run_log.h"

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

}  // namespace sim::world

#endif
