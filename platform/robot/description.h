// The robot as its parts are mounted, read by the sim, the patrol's guard,
// the record's MCAP tool and the start-pose finder: the six rangers on the
// I2C bus and the disc the robot drives as.
#ifndef ROBOT_PLATFORM_ROBOT_DESCRIPTION_H
#define ROBOT_PLATFORM_ROBOT_DESCRIPTION_H

#include <cstdint>

namespace robot {

namespace rangers {

// The rangers' 7-bit bus addresses, by the side they face.
constexpr int kFront = 0x70;
constexpr int kBack = 0x71;
constexpr int kLeft = 0x72;
constexpr int kRight = 0x73;
constexpr int kFrontLeft = 0x74;
constexpr int kFrontRight = 0x75;

// One entry per ranger: its address on the bus, its direction code
// (sensing/uss.h), its name, the word a scenario names it by, and its mount
// on the robot's edge, in degrees from the heading, positive to the left.
struct ranger_entry {
  int address;
  int code;
  const char *name;
  const char *word;
  double mount_deg;
};
constexpr ranger_entry kRangers[] = {
    {kFront, 1, "front", "f", 0},           {kBack, 4, "back", "b", 180},
    {kLeft, 5, "left", "l", 90},            {kRight, 3, "right", "r", -90},
    {kFrontLeft, 6, "front left", "fl", 45}, {kFrontRight, 2, "front right", "fr", -45},
};
// The entry of the ranger at an address, or nullptr.
constexpr const ranger_entry *ranger_at(int address) {
  for (const ranger_entry &r : kRangers) {
    if (r.address == address) {
      return &r;
    }
  }
  return nullptr;
}
// The entry of the ranger mounted at mount_deg, or nullptr.
constexpr const ranger_entry *ranger_mounted_at(double mount_deg) {
  for (const ranger_entry &r : kRangers) {
    if (r.mount_deg == mount_deg) {
      return &r;
    }
  }
  return nullptr;
}

}  // namespace rangers

// The robot seen from above: a disc of this radius, the rangers on its edge.
constexpr double kDiscRadiusCm = 15;

// A move's speed, as the board takes it: cm per second for a straight move,
// degrees per second for a turn. A move of amount at speed lasts
// |amount| / speed seconds; no time at all at no speed.
constexpr std::int64_t move_time_us(int speed, int amount) {
  if (speed <= 0) {
    return 0;
  }
  return static_cast<std::int64_t>(amount < 0 ? -amount : amount) * 1000000 / speed;
}

}  // namespace robot

#endif
