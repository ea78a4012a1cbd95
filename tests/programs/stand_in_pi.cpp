// A Raspberry Pi on a PC, for the robot's own programs (the linux backend)
// in tests: linked with -Wl,--wrap for the calls below, it stands in for the
// devices a PC does not have and lets the program run unchanged.
//
// - "/dev/ttyACM0" opens the pseudo-terminal named by ROBOT_TEST_BOARD_PTY,
//   whose other side a stand-in board serves; everything else the serial
//   calls do is real (termios, FIONREAD, non-blocking reads and writes).
// - "/dev/i2c-1" is a bus of six rangers that answer their identification
//   (6) and measure 250 cm.
// - The GPIO chip is one "pinctrl-bcm2711" whose inputs all read 0 (nobody).
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <gpiod.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>

extern "C" {
#include <i2c/smbus.h>
}

#include "tests/support/fake_syscalls.h"

namespace {

constexpr int kRangeLow = 250;  // the low result byte: 250 cm

std::mutex bus_mutex;
std::set<int> bus_fds;  // the descriptors handed out for the bus

int fake_chip_token;    // its address is the chip's handle
int fake_line_token;    // and the handle of every line

}  // namespace

extern "C" {


int __wrap_open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = creation_mode(flags, args);
  va_end(args);
  if (path != nullptr && std::strcmp(path, "/dev/ttyACM0") == 0) {
    const char *pty = std::getenv("ROBOT_TEST_BOARD_PTY");
    if (pty == nullptr) {
      errno = ENOENT;
      return -1;
    }
    return __real_open(pty, flags, mode);
  }
  if (path != nullptr && std::strcmp(path, "/dev/i2c-1") == 0) {
    const int fd = __real_open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::lock_guard<std::mutex> lock(bus_mutex);
    bus_fds.insert(fd);
    return fd;
  }
  return __real_open(path, flags, mode);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  const unsigned long arg = ioctl_argument(args);
  va_end(args);
  {
    const std::lock_guard<std::mutex> lock(bus_mutex);
    if (request == I2C_SLAVE && bus_fds.count(fd) != 0) {
      return arg >= 0x70 && arg <= 0x75 ? 0 : -1;
    }
  }
  return __real_ioctl(fd, request, arg);
}

__s32 __wrap_i2c_smbus_read_byte_data(int, __u8 command) {
  switch (command) {
    case 0: return 6;
    case 2: return 0;
    case 3: return kRangeLow;
    default: return 0;
  }
}

__s32 __wrap_i2c_smbus_write_byte_data(int, __u8, __u8) { return 0; }

// The iteration gives the one chip, then none.
int fake_iter_next = 0;

gpiod_chip_iter *__wrap_gpiod_chip_iter_new(void) {
  fake_iter_next = 0;
  return reinterpret_cast<gpiod_chip_iter *>(&fake_iter_next);
}

gpiod_chip *__wrap_gpiod_chip_iter_next_noclose(gpiod_chip_iter *) {
  return fake_iter_next++ == 0 ? reinterpret_cast<gpiod_chip *>(&fake_chip_token) : nullptr;
}

void __wrap_gpiod_chip_iter_free_noclose(gpiod_chip_iter *) {}
void __wrap_gpiod_chip_close(gpiod_chip *) {}
const char *__wrap_gpiod_chip_label(gpiod_chip *) { return "pinctrl-bcm2711"; }
gpiod_line *__wrap_gpiod_chip_get_line(gpiod_chip *, unsigned int) {
  return reinterpret_cast<gpiod_line *>(&fake_line_token);
}
int __wrap_gpiod_line_request(gpiod_line *, const gpiod_line_request_config *, int) { return 0; }
int __wrap_gpiod_line_set_config(gpiod_line *, int, int, int) { return 0; }
int __wrap_gpiod_line_get_value(gpiod_line *) { return 0; }

}  // extern "C"

