#include "platform/record/line_state.h"

#include <atomic>

namespace robot_seam {
namespace {

// The descriptor of the line opened last (-1: none), and whether it is lost.
std::atomic<int> line_fd{-1};
std::atomic<bool> lost{false};
std::atomic<unsigned> puts_lost{0};

}  // namespace

void note_serial_open(int result) {
  line_fd = result;
  lost = result < 0;
}

void note_serial_close(int fd) {
  if (fd == line_fd) {
    lost = true;
  }
}

void note_serial_count(int fd, int result) {
  if (fd == line_fd && result < 0) {
    lost = true;
  }
}

void note_serial_put_lost(int fd) {
  if (fd == line_fd) {
    ++puts_lost;
  }
}

unsigned serial_puts_lost() { return puts_lost.load(); }

bool serial_line_lost() { return lost.load(); }

}  // namespace robot_seam
