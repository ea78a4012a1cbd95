// The simulated I2C bus and the ultrasonic rangers on it.
//
// A ranger answers at its 7-bit address, with the registers of
// sensing/ranger_registers.h: register 0 reads its identification, writing
// 81 (0x51) to register 0 starts a ranging, and registers 2 and 3 read the
// high and low byte of the result. While it ranges it does not answer.
#ifndef ROBOT_PLATFORM_SIM_RANGERS_H
#define ROBOT_PLATFORM_SIM_RANGERS_H

#include <cstdint>

namespace sim::rangers {

// The robot's six rangers, by the side they face.
constexpr int kFront = 0x70;
constexpr int kBack = 0x71;
constexpr int kLeft = 0x72;
constexpr int kRight = 0x73;
constexpr int kFrontLeft = 0x74;
constexpr int kFrontRight = 0x75;

// One entry per ranger, everything the sim and its tools know of it: its
// address on the bus, its direction code (sensing/uss.h), its name, the word
// a scenario names it by, and its mount on the robot's edge, in degrees from
// the heading, positive to the left.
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

// Defaults: all six present, identification 6, measuring 250 cm, ranging
// takes 10 ms, no faults.
void reset();

void set_bus_present(bool present);  // false: no bus handle can be had
void set_present(int address, bool present);
void set_identification(int address, int value);
// What the next ranging measures: 0 to 65535, kept as the two result bytes.
void set_distance(int address, int value);
void set_ranging_us(int address, std::int64_t us);
// Every read of this register fails while set (a NAK or a bus error).
void set_read_fault(int address, int reg, bool failing);

// What the bus saw.
int transfers();          // every read and write on the bus, failed ones too
int rangings(int address);  // ranging commands the ranger took

// The I2C calls of the seam.
int bus_setup(int address);
int bus_read(int handle, int reg);
int bus_write(int handle, int reg, int data);

}  // namespace sim::rangers

#endif
