#include "tests/support/stand_in_board.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "link/arduino.h"
#include "link/board_codes.h"

namespace {

void send_packet(int fd, std::int16_t a, std::int16_t b, std::int16_t c) {
  const arduino_frame f = arduino_encode1(arduino_encode2({a, b, c}));
  std::size_t done = 0;
  while (done < f.size()) {
    const ssize_t n = write(fd, f.data() + done, f.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

stand_in_board::stand_in_board() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    return;
  }
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) {
    return;
  }
  // Holds the other side open too, so that the master does not read a
  // hang-up before the program under test has opened it, or after it ends.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  path_ = name;
  server_ = std::thread([this] { serve(); });
}

stand_in_board::~stand_in_board() {
  stop_ = true;
  if (server_.joinable()) {
    server_.join();
  }
  if (slave_ >= 0) {
    close(slave_);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

std::vector<stand_in_board::frame> stand_in_board::frames() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

bool stand_in_board::wait_for(int cmd, int val1, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    for (const frame &f : frames()) {
      if (f.cmd == cmd && f.val1 == val1) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void stand_in_board::serve() {
  std::vector<std::uint8_t> partial;
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
      continue;
    }
    std::uint8_t buffer[256];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    const auto now = std::chrono::steady_clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t b = buffer[i];
      if (partial.empty() && (b & 0x80) == 0) {
        continue;
      }
      partial.push_back(b);
      if (partial.size() < 7) {
        continue;
      }
      arduino_frame f{};
      std::copy(partial.begin(), partial.end(), f.begin());
      partial.clear();
      const arduino_packet p = arduino_decode2(arduino_decode1(f));
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back({now, p.cmd, p.val1, p.val2});
      }
      switch (p.cmd) {
        case board_command::kSensor6:
        case board_command::kSensor7: send_packet(master_, 0, 0, 1000); break;
        case board_command::kGetRunState: send_packet(master_, board_run_state::kIdle, 0, 0); break;
        case board_command::kGetDist: send_packet(master_, 0, 0, 0); break;
        case board_command::kGetBatt: send_packet(master_, 780, 0, 0); break;
        default: break;
      }
    }
  }
}
