// What a backend's test double offers the contract suite (contract_test.cpp),
// which is built once per backend: with sim_fixture.cpp against the
// simulated robot, and with linux_fixture.cpp against the robot's backend on
// the PC (the serial calls over a real pseudo-terminal, the GPIO and I2C
// calls over link-time fakes of libgpiod, libi2c, open and ioctl).
//
// Each call scripts or reads the far side of the seam: the devices, never
// the backend's own state.
#ifndef ROBOT_TESTS_PLATFORM_CONTRACT_CONTRACT_FIXTURE_H
#define ROBOT_TESTS_PLATFORM_CONTRACT_CONTRACT_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

using contract_bytes = std::vector<std::uint8_t>;

// The chip a fixture provides has lines 0 to 53, as the BCM2835 and RP1.
constexpr int kContractChipLines = 54;

// Before each test, as at program start: nothing set up or opened; the GPIO
// chip is there with every level 0; the I2C bus is there (a test says, for
// each address it uses, whether a device answers); the board is plugged in.
void contract_reset();
// After each test: lets go of what the fixture holds.
void contract_finish();

// GPIO.
void contract_gpio_chip(bool present);
void contract_pin_level(int pin, int level);  // what an input reads

// I2C.
void contract_i2c_bus(bool present);
void contract_i2c_device(int address, bool answers);
// What register 0 of the device at the address reads (0 to 255).
void contract_i2c_register0(int address, int value);

// Serial: the board at the other end of the line.
const char *contract_serial_device();  // the path to open as the board
void contract_board_sends(const contract_bytes &bytes);
// What the board received since the last call: waits, a bounded time, until
// at least n bytes have come.
contract_bytes contract_board_receives(std::size_t n);
// Whether the board's device was opened at all since contract_reset.
bool contract_board_was_opened();
// The board is unplugged while the line is open, then plugged in again
// (perhaps as another device: contract_serial_device says).
void contract_board_hangs_up();
void contract_board_comes_back();
// The board stops reading its port (its program hung) with the line open:
// nothing more the host puts goes out; then it reads again, and what the
// line held meanwhile is thrown away (contract_board_receives gives only
// what comes after).
void contract_board_stops_reading();
void contract_board_reads_again();

#endif
