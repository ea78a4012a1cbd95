// The I2C calls of the Linux backend without the bus: open, ioctl and libi2c's
// two SMBus helpers are substituted at the link (-Wl,--wrap, see
// CMakeLists.txt) by the small fake below. The fake answers only for the bus
// path and the descriptors it handed out; every other open and ioctl of the
// executable (GoogleTest's, the serial backend's) goes to the real call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/support/fake_syscalls.h"
#include "platform/wiring.h"

namespace {

constexpr const char *kBusPrefix = "/dev/i2c-";  // any bus: ROBOT_I2C_BUS names one

struct open_call {
  std::string path;
  int flags;
};

struct select_call {
  int fd;
  unsigned long address;
};

struct transfer {
  int fd;
  int command;
  int value;  // the byte written; -1 for a read
};

// The bus as the backend sees it through its system and library calls.
struct fake_bus {
  int open_errno = 0;                 // open of the bus fails with this, when not 0
  int select_errno = 0;               // I2C_SLAVE fails with this, when not 0
  std::map<int, int> registers;       // what a read of each register gives
  int read_result_otherwise = -ENXIO;  // a register not listed: nobody answers
  int write_result = 0;               // 0, or the negative errno libi2c gives

  std::vector<open_call> opens;
  std::vector<select_call> selects;
  std::vector<transfer> transfers;
  std::set<int> fds;  // descriptors handed out for the bus
};

fake_bus bus;

bool is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

extern "C" {


// The descriptor handed out for the bus is a real one (of /dev/null), so that
// closing it is the real close and a test can see whether it was closed.
int __wrap_open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = creation_mode(flags, args);
  va_end(args);
  if (path == nullptr || std::strncmp(path, kBusPrefix, std::strlen(kBusPrefix)) != 0) {
    return __real_open(path, flags, mode);
  }
  bus.opens.push_back({path, flags});
  if (bus.open_errno != 0) {
    errno = bus.open_errno;
    return -1;
  }
  const int fd = __real_open("/dev/null", O_RDWR | O_CLOEXEC);
  bus.fds.insert(fd);
  return fd;
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  const unsigned long arg = ioctl_argument(args);
  va_end(args);
  if (bus.fds.count(fd) == 0 || request != I2C_SLAVE) {
    return __real_ioctl(fd, request, arg);
  }
  bus.selects.push_back({fd, arg});
  if (bus.select_errno != 0) {
    errno = bus.select_errno;
    return -1;
  }
  return 0;
}

__s32 __wrap_i2c_smbus_read_byte_data(int file, __u8 command) {
  bus.transfers.push_back({file, command, -1});
  const auto it = bus.registers.find(command);
  return it != bus.registers.end() ? it->second : bus.read_result_otherwise;
}

__s32 __wrap_i2c_smbus_write_byte_data(int file, __u8 command, __u8 value) {
  bus.transfers.push_back({file, command, value});
  return bus.write_result;
}

}  // extern "C"

namespace {

class LinuxI2c : public ::testing::Test {
 protected:
  void SetUp() override { bus = fake_bus{}; }
  void TearDown() override {
    for (int fd : bus.fds) {
      if (!is_closed(fd)) {
        close(fd);
      }
    }
    bus = fake_bus{};
  }
};

TEST_F(LinuxI2c, SetupOpensThePisBusAndSelectsTheAddress) {
  const int fd = wiringPiI2CSetup(0x70);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(bus.opens.size(), 1u) << "the fake was not linked in place of open";
  EXPECT_EQ(bus.opens[0].path, "/dev/i2c-1");
  EXPECT_EQ(bus.opens[0].flags & O_ACCMODE, O_RDWR);
  EXPECT_NE(bus.opens[0].flags & O_CLOEXEC, 0);
  ASSERT_EQ(bus.selects.size(), 1u);
  EXPECT_EQ(bus.selects[0].fd, fd);
  EXPECT_EQ(bus.selects[0].address, 0x70u);
  EXPECT_FALSE(is_closed(fd));
}

// ROBOT_I2C_BUS: the number of the rangers' bus.
class LinuxI2cBusSetting : public LinuxI2c {
 protected:
  void TearDown() override {
    unsetenv("ROBOT_I2C_BUS");
    LinuxI2c::TearDown();
  }
};

TEST_F(LinuxI2cBusSetting, ABusNumberOpensThatBus) {
  const struct {
    const char *value;
    const char *bus;
  } cases[] = {{"0", "/dev/i2c-0"}, {"1", "/dev/i2c-1"}, {"22", "/dev/i2c-22"}, {"255", "/dev/i2c-255"},
               {"007", "/dev/i2c-7"}, {"", "/dev/i2c-1"}};
  for (const auto &c : cases) {
    ASSERT_EQ(setenv("ROBOT_I2C_BUS", c.value, 1), 0);
    bus.opens.clear();
    EXPECT_GE(wiringPiI2CSetup(0x70), 0) << c.value;
    ASSERT_EQ(bus.opens.size(), 1u) << c.value;
    EXPECT_EQ(bus.opens[0].path, c.bus) << c.value;
  }
}

TEST_F(LinuxI2cBusSetting, AnythingButABusNumberIsRefusedWithAClearMessageAndOpensNothing) {
  for (const char *bad : {"-1", "256", "99999999999", "1x", " 1", "1 ", "+1", "0x1", "../../etc/passwd", "1/../2"}) {
    ASSERT_EQ(setenv("ROBOT_I2C_BUS", bad, 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiI2CSetup(0x70), -1) << bad;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ROBOT_I2C_BUS is \"" + std::string(bad) + "\": not a bus number from 0 to 255"),
              std::string::npos)
        << bad << ": " << said;
  }
  EXPECT_TRUE(bus.opens.empty());
}

TEST_F(LinuxI2c, EachRangerAddressHasADescriptorOfItsOwn) {
  std::set<int> fds;
  for (int address = 0x70; address <= 0x75; ++address) {
    const int fd = wiringPiI2CSetup(address);
    ASSERT_GE(fd, 0);
    fds.insert(fd);
    EXPECT_EQ(bus.selects.back().fd, fd);
    EXPECT_EQ(bus.selects.back().address, static_cast<unsigned long>(address));
  }
  EXPECT_EQ(fds.size(), 6u);
  EXPECT_EQ(bus.opens.size(), 6u);
}

TEST_F(LinuxI2c, ABusThatCannotBeOpenedGivesMinusOneAndNoAddressSelection) {
  for (int e : {ENOENT, EACCES, ENODEV}) {
    bus.open_errno = e;
    EXPECT_EQ(wiringPiI2CSetup(0x70), -1) << std::strerror(e);
  }
  EXPECT_EQ(bus.opens.size(), 3u);
  EXPECT_TRUE(bus.selects.empty());
}

TEST_F(LinuxI2c, AFailedAddressSelectionClosesTheBusAndGivesMinusOne) {
  for (int e : {EBUSY, EINVAL}) {  // EBUSY: a kernel driver has bound that address
    bus.select_errno = e;
    EXPECT_EQ(wiringPiI2CSetup(0x71), -1) << std::strerror(e);
  }
  ASSERT_EQ(bus.selects.size(), 2u);
  for (const select_call &s : bus.selects) {
    EXPECT_TRUE(is_closed(s.fd)) << "descriptor " << s.fd << " left open";
  }
}

TEST_F(LinuxI2c, AnAddressBeyondSevenBitsIsRefusedWithoutTouchingTheBus) {
  EXPECT_EQ(wiringPiI2CSetup(0x80), -1);
  EXPECT_EQ(wiringPiI2CSetup(-1), -1);
  EXPECT_EQ(wiringPiI2CSetup(0x170), -1);
  EXPECT_TRUE(bus.opens.empty());
  EXPECT_GE(wiringPiI2CSetup(0x7F), 0);
  EXPECT_GE(wiringPiI2CSetup(0x00), 0);  // what the address means is the kernel's to say
}

TEST_F(LinuxI2c, AReadGivesTheByteOfTheRegisterAsked) {
  bus.registers = {{0, 6}, {2, 0x02}, {3, 0x58}, {4, 0x00}, {5, 0x7F}, {6, 0x80}, {7, 0xFF}};
  const int fd = wiringPiI2CSetup(0x70);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 0), 6);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 3), 0x58);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 2), 0x02);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 4), 0x00);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 5), 0x7F);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 6), 0x80);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 7), 0xFF);
  ASSERT_EQ(bus.transfers.size(), 7u);
  const int order[] = {0, 3, 2, 4, 5, 6, 7};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(bus.transfers[i].fd, fd);
    EXPECT_EQ(bus.transfers[i].command, order[i]);
    EXPECT_EQ(bus.transfers[i].value, -1);
  }
}

TEST_F(LinuxI2c, AFailedReadGivesExactlyMinusOneWhateverTheError) {
  const int fd = wiringPiI2CSetup(0x72);
  ASSERT_GE(fd, 0);
  for (int e : {ENXIO, EREMOTEIO, EIO, ETIMEDOUT, EAGAIN, EBADF, ENOTTY, EOPNOTSUPP}) {
    bus.read_result_otherwise = -e;
    EXPECT_EQ(wiringPiI2CReadReg8(fd, 0), -1) << std::strerror(e);
  }
}

TEST_F(LinuxI2c, AWriteSendsRegisterAndByteAndGivesZero) {
  const int fd = wiringPiI2CSetup(0x73);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0, 0x51), 0);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, 1, 0xFF), 0);
  ASSERT_EQ(bus.transfers.size(), 2u);
  EXPECT_EQ(bus.transfers[0].fd, fd);
  EXPECT_EQ(bus.transfers[0].command, 0);
  EXPECT_EQ(bus.transfers[0].value, 0x51);
  EXPECT_EQ(bus.transfers[1].command, 1);
  EXPECT_EQ(bus.transfers[1].value, 0xFF);
}

TEST_F(LinuxI2c, AFailedWriteGivesExactlyMinusOne) {
  const int fd = wiringPiI2CSetup(0x74);
  ASSERT_GE(fd, 0);
  for (int e : {ENXIO, EREMOTEIO, EIO, ETIMEDOUT, EBADF}) {
    bus.write_result = -e;
    EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0, 0x51), -1) << std::strerror(e);
  }
}

TEST_F(LinuxI2c, RegisterAndDataKeepTheirLowEightBitsAsInWiringPi) {
  bus.registers = {{0x03, 0x42}};
  const int fd = wiringPiI2CSetup(0x75);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0x100, 0x151), 0);
  EXPECT_EQ(wiringPiI2CReadReg8(fd, 0x103), 0x42);
  ASSERT_EQ(bus.transfers.size(), 2u);
  EXPECT_EQ(bus.transfers[0].command, 0x00);
  EXPECT_EQ(bus.transfers[0].value, 0x51);
  EXPECT_EQ(bus.transfers[1].command, 0x03);
}

// The fakes leave everything else alone: a real open and a real ioctl.
TEST_F(LinuxI2c, OtherOpensAndIoctlsReachTheSystem) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
  int waiting = 0;
  EXPECT_EQ(ioctl(pipe_fds[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 3);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  const int null_fd = open("/dev/null", O_RDONLY);
  EXPECT_GE(null_fd, 0);
  close(null_fd);
  EXPECT_TRUE(bus.opens.empty());
  EXPECT_TRUE(bus.selects.empty());
}

}  // namespace
