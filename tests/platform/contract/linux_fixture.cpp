// The contract suite's far side for the robot's backend on the PC: the board
// holds the master side of a real pseudo-terminal whose slave side the code
// opens as its device; the GPIO chip and the I2C bus are the link-time fakes
// of linux_fakes.cpp.
#include "tests/platform/contract/contract_fixture.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/gpio_release.h"
#include "platform/linux/serial_wait.h"
#include "tests/platform/contract/linux_fakes.h"

namespace {

constexpr std::chrono::milliseconds kReceiveBound{2000};
// The backend's serial wait while the board does not read: short, so that
// the one wait it costs is over in a moment (the robot's is 1 s).
constexpr int kShortWaitMs = 100;

int master = -1;
std::string slave_path;

void close_master() {
  if (master >= 0) {
    close(master);
    master = -1;
  }
}

// A new pseudo-terminal: the board plugged in. Its slave side is not opened
// here, so the code's open is the only one.
void plug_in() {
  close_master();
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> name{};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name.data(), name.size()) != 0) {
    std::abort();  // no pseudo-terminal: the suite cannot run here
  }
  slave_path = name.data();
  contract_fakes::watch_opens_of(slave_path);
}

}  // namespace

void contract_reset() {
  linux_gpio_release();  // the backend lets go of the fake chip before it is rebuilt
  contract_fakes::reset();
  plug_in();
}

void contract_finish() {
  linux_serial_set_wait_ms(0);
  linux_gpio_release();
  contract_fakes::reset();
  close_master();
}

void contract_gpio_chip(bool present) { contract_fakes::set_chip_listed(present); }
void contract_pin_level(int pin, int level) { contract_fakes::set_level(pin, level); }

void contract_i2c_bus(bool present) { contract_fakes::set_bus_present(present); }
void contract_i2c_device(int address, bool answers) { contract_fakes::set_device(address, answers); }
void contract_i2c_register0(int address, int value) { contract_fakes::set_register0(address, value); }

const char *contract_serial_device() { return slave_path.c_str(); }

void contract_board_sends(const contract_bytes &bytes) {
  if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();  // far below what a pseudo-terminal holds
  }
}

contract_bytes contract_board_receives(std::size_t n) {
  contract_bytes got;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const bool waiting = poll(&p, 1, got.size() < n ? 10 : 0) > 0 && (p.revents & POLLIN) != 0;
    if (waiting) {
      std::array<std::uint8_t, 512> buffer{};
      const ssize_t r = read(master, buffer.data(), buffer.size());
      if (r <= 0) {
        break;
      }
      got.insert(got.end(), buffer.begin(), buffer.begin() + r);
      continue;
    }
    if (got.size() >= n || std::chrono::steady_clock::now() - start > kReceiveBound) {
      break;
    }
  }
  return got;
}

bool contract_board_was_opened() { return contract_fakes::watched_opens() > 0; }

// Closing the master hangs the slave side up, as the kernel does to a USB
// serial device that is unplugged.
void contract_board_hangs_up() { close_master(); }

void contract_board_comes_back() { plug_in(); }

// The line's output is filled through a second descriptor of the same
// terminal while the master side is not read, until it takes no byte more,
// even after a moment (the terminal moves what it holds to the master's side
// by itself, and takes single bytes when it no longer says it can be
// written): as a USB serial driver whose write buffers are all full.
void contract_board_stops_reading() {
  linux_serial_set_wait_ms(kShortWaitMs);
  const int filler = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) {
    std::abort();
  }
  const std::array<std::uint8_t, 4096> chunk{};
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 4096 && write(filler, chunk.data(), chunk.size()) > 0; ++i) {
    }
    for (int i = 0; i < 4096 && write(filler, chunk.data(), 1) > 0; ++i) {
    }
    pollfd p{filler, POLLOUT, 0};
    if (poll(&p, 1, 20) == 0) {
      break;
    }
  }
  close(filler);
}

void contract_board_reads_again() {
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || read(master, buffer.data(), buffer.size()) <= 0) {
      return;
    }
  }
}
