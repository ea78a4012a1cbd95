// The contract suite's far side for the simulated robot: its devices,
// scripted through the sim's own C++ interface.
#include "tests/platform/contract/contract_fixture.h"

#include "platform/sim/board.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"

namespace {
std::size_t board_seen = 0;  // of sim::board::received_bytes(), already given
}  // namespace

void contract_reset() {
  sim::reset();
  board_seen = 0;
}

void contract_finish() { sim::reset(); }

void contract_gpio_chip(bool present) { sim::pins::set_chip_present(present); }
void contract_pin_level(int pin, int level) { sim::pins::set_level(pin, level); }

void contract_i2c_bus(bool present) { sim::rangers::set_bus_present(present); }
void contract_i2c_device(int address, bool answers) { sim::rangers::set_present(address, answers); }
void contract_i2c_register0(int address, int value) { sim::rangers::set_identification(address, value); }

const char *contract_serial_device() { return sim::board::kDevice; }
void contract_board_sends(const contract_bytes &bytes) { sim::board::send_raw(bytes); }

contract_bytes contract_board_receives(std::size_t) {
  // Every byte the board takes is there at once: nothing to wait for.
  const contract_bytes &all = sim::board::received_bytes();
  contract_bytes fresh(all.begin() + static_cast<std::ptrdiff_t>(board_seen), all.end());
  board_seen = all.size();
  return fresh;
}

// The board keeps the speed of its last open; 0 since the reset means it was
// never opened.
bool contract_board_was_opened() { return sim::board::is_open() || sim::board::baud() != 0; }

void contract_board_hangs_up() { sim::board::set_connected(false); }
void contract_board_comes_back() { sim::board::set_connected(true); }
void contract_board_stops_reading() { sim::board::set_reading(false); }
void contract_board_reads_again() {
  sim::board::set_reading(true);
  board_seen = sim::board::received_bytes().size();
}
