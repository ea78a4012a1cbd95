// I2C calls of the seam on Linux: the Pi's bus "/dev/i2c-1" through i2c-dev,
// SMBus byte-data transfers through libi2c (Debian's libi2c-dev).
// ROBOT_I2C_BUS names another bus by its number (0 to 255): /dev/i2c-N.
//
// wiringPi's contract, kept here: a failed transfer gives exactly -1 (libi2c
// gives the negative errno instead, e.g. -ENXIO or, on the Pi, -EREMOTEIO for
// a device that does not answer), a read gives the byte 0..255, a write 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>  // a C header without C++ guards of its own
}

#include "platform/wiring.h"

namespace {

constexpr const char *kBusSetting = "ROBOT_I2C_BUS";
constexpr int kDefaultBus = 1;
constexpr int kLastBus = 255;
constexpr int kLastAddress = 0x7F;  // 7-bit addresses only

// The bus's device: /dev/i2c-1, or the setting's bus. "" when the setting is
// no bus number (said on standard error: the owner's settings file is
// wrong); only digits, so nothing but a bus device is ever opened.
std::string bus_device() {
  const char *setting = std::getenv(kBusSetting);
  if (setting == nullptr || *setting == '\0') {
    return "/dev/i2c-" + std::to_string(kDefaultBus);
  }
  int bus = 0;
  const char *c = setting;
  for (; *c >= '0' && *c <= '9' && bus <= kLastBus; ++c) {
    bus = bus * 10 + (*c - '0');
  }
  if (*c != '\0' || bus > kLastBus) {
    std::fprintf(stderr, "%s is \"%s\": not a bus number from 0 to %d; the rangers' bus is not opened\n",
                 kBusSetting, setting, kLastBus);
    return "";
  }
  return "/dev/i2c-" + std::to_string(bus);
}

}  // namespace

extern "C" {

int wiringPiI2CSetup(int devId) {
  if (devId < 0 || devId > kLastAddress) {
    return -1;
  }
  // Close-on-exec: the programs run outside commands through the shell, which
  // need not inherit the bus.
  const std::string bus = bus_device();
  if (bus.empty()) {
    return -1;
  }
  const int fd = open(bus.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(devId)) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Register and data keep their low eight bits, as in wiringPi.
int wiringPiI2CReadReg8(int fd, int reg) {
  const __s32 result = i2c_smbus_read_byte_data(fd, static_cast<__u8>(reg));
  return result < 0 ? -1 : (result & 0xFF);
}

int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  const __s32 result =
      i2c_smbus_write_byte_data(fd, static_cast<__u8>(reg), static_cast<__u8>(data));
  return result < 0 ? -1 : 0;
}

}  // extern "C"
