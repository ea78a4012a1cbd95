// Link-time fakes for the contract suite's Linux build (linux_fakes.cpp):
// the GPIO chip behind libgpiod 1.6, the I2C bus behind open, ioctl and
// libi2c, and a watch on the opens of the board's device. Each wrapped call
// answers only for what it stands in for and hands everything else to the
// real call. Scripted by linux_fixture.cpp.
#ifndef ROBOT_TESTS_PLATFORM_CONTRACT_LINUX_FAKES_H
#define ROBOT_TESTS_PLATFORM_CONTRACT_LINUX_FAKES_H

#include <string>

namespace contract_fakes {

// Back to a Pi's chip listed (behind a chip of another label), every level 0,
// nothing requested; the bus there with no device on it. Closes the bus
// descriptors handed out. The GPIO backend must have let go of the chip.
void reset();

void set_chip_listed(bool listed);
void set_level(int pin, int level);

void set_bus_present(bool present);
void set_device(int address, bool answers);
void set_register0(int address, int value);

// Counts the opens of this path from now on, added to those of the paths
// watched before since reset.
void watch_opens_of(const std::string &path);
int watched_opens();

}  // namespace contract_fakes

#endif
