// The fakes behind the contract suite's Linux build (see linux_fakes.h and
// the --wrap options in CMakeLists.txt). They behave as the real calls do
// where the suite looks: libgpiod 1.6's chip iterator opens every chip at
// once and a line requested is busy; libi2c gives a negative errno for a
// transfer nobody answers; an I2C_SLAVE ioctl selects the address of a bus
// descriptor.
#include "tests/support/fake_syscalls.h"
#include "tests/platform/contract/linux_fakes.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include <fcntl.h>
#include <gpiod.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>
}

namespace {

// GPIO.

struct fake_line {
  int level = 0;
  bool requested = false;
  int direction = 0;
};

struct fake_chip {
  std::string label;
  std::vector<fake_line> lines;
  bool listed = true;  // found by the iterator
  bool open = false;
};

struct fake_gpio {
  // Kept for the whole run (the backend holds pointers to them); a chip
  // taken away is only no longer listed.
  std::deque<fake_chip> chips;
  std::vector<fake_chip *> iterated;  // what the live iterator goes through
  std::size_t next = 0;
};

fake_gpio gpio;

fake_chip &pi_chip() { return gpio.chips[1]; }

void reset_gpio() {
  gpio.chips.clear();
  gpio.chips.push_back({"gpio-mockup-A", std::vector<fake_line>(8), true, false});
  gpio.chips.push_back({"pinctrl-bcm2835", std::vector<fake_line>(54), true, false});
  gpio.iterated.clear();
  gpio.next = 0;
}

fake_chip *chip_of(gpiod_chip *chip) { return reinterpret_cast<fake_chip *>(chip); }
fake_line *line_of(gpiod_line *line) { return reinterpret_cast<fake_line *>(line); }

// I2C, and the opens of the board's device.

constexpr const char *kBus = "/dev/i2c-1";

struct fake_device {
  bool answers = false;
  int register0 = 0;
};

struct fake_bus {
  bool present = true;
  std::map<int, int> selected;  // bus descriptor -> address (-1 before I2C_SLAVE)
  std::map<int, fake_device> devices;
  std::string watched;
  int watched_opens = 0;
};

fake_bus bus;

// The device a transfer on this descriptor reaches, or none.
const fake_device *addressed(int fd) {
  const auto handle = bus.selected.find(fd);
  if (handle == bus.selected.end() || handle->second < 0) {
    return nullptr;
  }
  const auto device = bus.devices.find(handle->second);
  return device == bus.devices.end() ? nullptr : &device->second;
}

void close_bus_descriptors() {
  for (const auto &handle : bus.selected) {
    close(handle.first);
  }
  bus.selected.clear();
}

}  // namespace

namespace contract_fakes {

void reset() {
  reset_gpio();
  close_bus_descriptors();
  bus = fake_bus{};
}

void set_chip_listed(bool listed) { pi_chip().listed = listed; }

void set_level(int pin, int level) {
  if (pin >= 0 && static_cast<std::size_t>(pin) < pi_chip().lines.size()) {
    pi_chip().lines[static_cast<std::size_t>(pin)].level = level != 0 ? 1 : 0;
  }
}

void set_bus_present(bool present) { bus.present = present; }
void set_device(int address, bool answers) { bus.devices[address].answers = answers; }
void set_register0(int address, int value) { bus.devices[address].register0 = value & 0xFF; }

void watch_opens_of(const std::string &path) { bus.watched = path; }
int watched_opens() { return bus.watched_opens; }

}  // namespace contract_fakes

extern "C" {

// libgpiod 1.6.

gpiod_chip_iter *__wrap_gpiod_chip_iter_new(void) {
  gpio.iterated.clear();
  gpio.next = 0;
  for (fake_chip &c : gpio.chips) {
    if (c.listed) {
      c.open = true;
      gpio.iterated.push_back(&c);
    }
  }
  return reinterpret_cast<gpiod_chip_iter *>(&gpio);
}

gpiod_chip *__wrap_gpiod_chip_iter_next_noclose(gpiod_chip_iter *) {
  if (gpio.next >= gpio.iterated.size()) {
    return nullptr;
  }
  return reinterpret_cast<gpiod_chip *>(gpio.iterated[gpio.next++]);
}

void __wrap_gpiod_chip_close(gpiod_chip *chip) {
  fake_chip *c = chip_of(chip);
  c->open = false;
  for (fake_line &l : c->lines) {
    l.requested = false;
  }
}

void __wrap_gpiod_chip_iter_free_noclose(gpiod_chip_iter *) {
  for (std::size_t i = gpio.next; i < gpio.iterated.size(); ++i) {
    __wrap_gpiod_chip_close(reinterpret_cast<gpiod_chip *>(gpio.iterated[i]));
  }
  gpio.iterated.clear();
}

const char *__wrap_gpiod_chip_label(gpiod_chip *chip) { return chip_of(chip)->label.c_str(); }

gpiod_line *__wrap_gpiod_chip_get_line(gpiod_chip *chip, unsigned int offset) {
  fake_chip *c = chip_of(chip);
  if (!c->open || offset >= c->lines.size()) {
    errno = EINVAL;
    return nullptr;
  }
  return reinterpret_cast<gpiod_line *>(&c->lines[offset]);
}

int __wrap_gpiod_line_request(gpiod_line *line, const gpiod_line_request_config *config, int) {
  fake_line *l = line_of(line);
  if (l->requested) {
    errno = EBUSY;
    return -1;
  }
  l->requested = true;
  l->direction = config->request_type;
  return 0;
}

int __wrap_gpiod_line_set_config(gpiod_line *line, int direction, int, int) {
  fake_line *l = line_of(line);
  if (!l->requested) {
    errno = EPERM;
    return -1;
  }
  if (direction != GPIOD_LINE_REQUEST_DIRECTION_AS_IS) {
    l->direction = direction;
  }
  return 0;
}

// An output reads what it drives: low, since the backend never drives it
// high.
int __wrap_gpiod_line_get_value(gpiod_line *line) {
  const fake_line *l = line_of(line);
  if (!l->requested) {
    errno = EPERM;
    return -1;
  }
  return l->direction == GPIOD_LINE_REQUEST_DIRECTION_OUTPUT ? 0 : l->level;
}

// open, ioctl and libi2c.


int __wrap_open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = creation_mode(flags, args);
  va_end(args);
  if (path == nullptr || std::strcmp(path, kBus) != 0) {
    if (path != nullptr && !bus.watched.empty() && bus.watched == path) {
      ++bus.watched_opens;
    }
    return __real_open(path, flags, mode);
  }
  if (!bus.present) {
    errno = ENOENT;
    return -1;
  }
  // A real descriptor, so that the backend's close is the real close.
  const int fd = __real_open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    bus.selected[fd] = -1;
  }
  return fd;
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  const unsigned long arg = ioctl_argument(args);
  va_end(args);
  if (bus.selected.count(fd) == 0 || request != I2C_SLAVE) {
    return __real_ioctl(fd, request, arg);
  }
  bus.selected[fd] = static_cast<int>(arg);
  return 0;
}

__s32 __wrap_i2c_smbus_read_byte_data(int file, __u8 command) {
  if (bus.selected.count(file) == 0) {
    return -EBADF;
  }
  const fake_device *d = addressed(file);
  if (d == nullptr || !d->answers) {
    return -ENXIO;
  }
  return command == 0 ? d->register0 : 0;
}

__s32 __wrap_i2c_smbus_write_byte_data(int file, __u8, __u8) {
  if (bus.selected.count(file) == 0) {
    return -EBADF;
  }
  const fake_device *d = addressed(file);
  return d != nullptr && d->answers ? 0 : -ENXIO;
}

}  // extern "C"
