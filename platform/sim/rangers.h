// The simulated I2C bus and the ultrasonic rangers on it.
//
// A ranger answers at its 7-bit address, with the registers of
// sensing/ranger_registers.h: register 0 reads its identification, writing
// 81 (0x51) to register 0 starts a ranging, and registers 2 and 3 read the
// high and low byte of the result. While it ranges it does not answer.
#ifndef ROBOT_PLATFORM_SIM_RANGERS_H
#define ROBOT_PLATFORM_SIM_RANGERS_H

#include <cstdint>

#include "platform/robot/description.h"

namespace sim::rangers {

// The robot's six rangers (their addresses, names and mounts), as the
// robot's description gives them.
using robot::rangers::kBack;
using robot::rangers::kFront;
using robot::rangers::kFrontLeft;
using robot::rangers::kFrontRight;
using robot::rangers::kLeft;
using robot::rangers::kRight;
using robot::rangers::kRangers;
using robot::rangers::ranger_at;
using robot::rangers::ranger_entry;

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
