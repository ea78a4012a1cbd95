// The room above the simulated devices: a map, the robot's pose following
// the board's motion commands over simulated time, people who come, walk and
// go, and what the rangers and presence sensors would sense there. The
// devices ask it at the moment they sample; the scenario (or a test) sets it
// up. Inactive until it has a map: then every device behaves as without it.
#ifndef ROBOT_PLATFORM_SIM_WORLD_WORLD_H
#define ROBOT_PLATFORM_SIM_WORLD_WORLD_H

#include <cstdint>
#include <string>

#include "platform/robot/description.h"
#include "platform/room/map.h"
#include "platform/room/run_log.h"

namespace sim::world {

constexpr double kDefaultRadiusCm = robot::kDiscRadiusCm;
constexpr std::int64_t kDefaultPresenceHoldUs = 2000000;

// Back to no room at all.
void reset();
bool active();

// Set-up, before the program runs: the map, furniture on it (a box is a
// rectangle of wall, cm), the robot's radius and its start pose. start()
// gives an error when the disc would be in a wall, "" otherwise; it makes
// the world active.
void use_map(const occupancy_map &map);
void add_box(double x_cm, double y_cm, double width_cm, double height_cm);
void set_radius(double cm);
std::string start(const pose &p);
void set_presence_hold_us(std::int64_t us);
// The wheels turn but the robot stays where it is, as against something
// that does not give: straight moves leave the disc in place (no bump is
// counted, nothing is there to see); turns still turn it.
void set_wheels_slip(bool slip);

// People: one appears at a place at t, walks to a place at a speed (cm/s)
// from t, leaves at t. Events of one person in time order.
void person_appears(const std::string &name, std::int64_t t_us, double x_cm, double y_cm);
void person_walks(const std::string &name, std::int64_t t_us, double x_cm, double y_cm, double speed_cm_s);
void person_leaves(const std::string &name, std::int64_t t_us);
bool person_is_known(const std::string &name);

// Now, as the devices see it.
pose robot_pose();
// The ranger at an I2C address (0x70 to 0x75), at the moment it ranges.
int ranger_reading(int address);
// A presence input by its pin (18 front, 12 left, 25 right, 26 back): 1 while
// its sensor sees someone, and for the hold time after.
int presence_level(int pin);
bool is_presence_pin(int pin);

// What the run did so far (path, marks, figures), up to now.
const run_log &log();

// An outside command the program runs (a photograph marks a photo stop).
void note_outside_command(const char *command_line);

// At the end of a run: the summary line to the trace and the picture to
// ROBOT_SIM_PICTURE, when they are set and a room is in use. Once only.
void finish_run();

}  // namespace sim::world

#endif
