// I2C calls of the seam on Linux: the Pi's bus "/dev/i2c-1" through i2c-dev,
// SMBus byte-data transfers through libi2c (Debian's libi2c-dev).
//
// wiringPi's contract, kept here: a failed transfer gives exactly -1 (libi2c
// gives the negative errno instead, e.g. -ENXIO or, on the Pi, -EREMOTEIO for
// a device that does not answer), a read gives the byte 0..255, a write 0.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {
#include <i2c/smbus.h>  // a C header without C++ guards of its own
}

#include "platform/wiring.h"

namespace {

constexpr const char *kBus = "/dev/i2c-1";
constexpr int kLastAddress = 0x7F;  // 7-bit addresses only

}  // namespace

extern "C" {

int wiringPiI2CSetup(int devId) {
  if (devId < 0 || devId > kLastAddress) {
    return -1;
  }
  // Close-on-exec: the programs run outside commands through the shell, which
  // need not inherit the bus.
  const int fd = open(kBus, O_RDWR | O_CLOEXEC);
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
