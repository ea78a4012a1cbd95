// The I2C and GPIO calls of the Linux backend with the real libi2c and
// libgpiod on a machine without the Pi's devices (a PC, a container): each
// failure is the defined result, never a crash. On a Pi the device tests are
// skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/gpio_release.h"
#include "platform/wiring.h"

namespace {

TEST(LinuxWithoutDevices, NoI2cBusGivesMinusOne) {
  if (access("/dev/i2c-1", F_OK) == 0) {
    GTEST_SKIP() << "this machine has /dev/i2c-1";
  }
  EXPECT_EQ(wiringPiI2CSetup(0x70), -1);
}

TEST(LinuxWithoutDevices, TransfersOnADescriptorThatIsNoBusGiveMinusOne) {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 0), -1);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0, 0x51), -1);
  close(fd);
  for (int bad : {-1, 0x7FFF}) {
    EXPECT_EQ(wiringPiI2CReadReg8(bad, 0), -1);
    EXPECT_EQ(wiringPiI2CWriteReg8(bad, 0, 0x51), -1);
  }
}

TEST(LinuxWithoutDevices, NoGpioChipOfThePiGivesMinusOneAndReadsGiveZero) {
  pinMode(18, 0);
  pullUpDnControl(18, 2);
  EXPECT_EQ(digitalRead(18), 0);
  if (wiringPiSetupGpio() == 0) {
    linux_gpio_release();
    GTEST_SKIP() << "this machine has the GPIO chip of a Raspberry Pi";
  }
  pinMode(18, 0);
  pullUpDnControl(18, 2);
  EXPECT_EQ(digitalRead(18), 0);
}

}  // namespace
