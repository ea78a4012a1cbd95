// The serial calls of the seam, wired to the simulated board.
#include <cstring>

#include "platform/sim/board.h"
#include "platform/sim/start.h"
#include "platform/wiring.h"

namespace {
bool is_board(int fd) { return fd == sim::board::kDescriptor; }
}  // namespace

extern "C" {

int serialOpen(const char *device, int baud) {
  sim::detail::ensure_started();
  if (device == nullptr || std::strcmp(device, sim::board::kDevice) != 0) {
    return -1;
  }
  if (!sim::board::host_open(baud)) {
    return -1;
  }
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
  if (is_board(fd)) {
    sim::board::host_put(c);
  }
}

}  // extern "C"
