// The serial calls of the seam, wired to the simulated board.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/record/line_state.h"
#include "platform/sim/board.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/wiring.h"

namespace {

// The speeds the robot's backend takes (termios' B50 to B2000000); any other
// is refused there before the device is opened, and so here before the board
// is touched.
constexpr int kSpeeds[] = {50,     75,     110,    134,    150,    200,     300,     600,     1200,
                           1800,   2400,   4800,   9600,   19200,  38400,   57600,   115200,  230400,
                           460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000};

bool is_speed(int baud) { return std::find(std::begin(kSpeeds), std::end(kSpeeds), baud) != std::end(kSpeeds); }

bool is_board(int fd) { return fd == sim::board::kDescriptor; }

// A board that does not read, as the robot's backend meets it: the first
// byte waits the bound (1 s) in vain, then the line is stalled and every
// byte is lost at once, until one goes out again.
constexpr std::int64_t kPutWaitUs = 1000000;
bool stalled = false;

}  // namespace

extern "C" {

int serialOpen(const char *device, int baud) {
  sim::detail::ensure_started();
  if (device == nullptr || !is_speed(baud) || std::strcmp(device, sim::board::kDevice) != 0) {
    return -1;
  }
  if (!sim::board::host_open(baud)) {
    return -1;
  }
  stalled = false;
  return sim::board::kDescriptor;
}

void serialClose(int fd) {
  if (is_board(fd)) {
    sim::board::host_close();
  }
}

int serialDataAvail(int fd) {
  sim::detail::ensure_started();
  return is_board(fd) ? sim::board::host_available() : -1;
}

int serialGetchar(int fd) {
  sim::detail::ensure_started();
  return is_board(fd) ? sim::board::host_take() : -1;
}

void serialPutchar(int fd, unsigned char c) {
  sim::detail::ensure_started();
  if (!is_board(fd)) {
    return;
  }
  if (!sim::board::host_can_put() && !stalled) {
    sim::sleep_for_us(kPutWaitUs);
    stalled = !sim::board::host_can_put();
  }
  if (!sim::board::host_can_put()) {
    robot_seam::note_serial_put_lost(fd);
    return;
  }
  stalled = false;
  sim::board::host_put(c);
}

}  // extern "C"
