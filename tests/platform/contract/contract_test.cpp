// One contract for the hardware seam, run against each backend: the calls of
// platform/wiring.h as its comments state them, with the far side of the
// seam scripted through contract_fixture.h. The file is built twice (see
// CMakeLists.txt), with the simulated robot and with the robot's backend, so
// that the sim cannot pass what the robot would fail.
//
// Time: usleep runs the simulated clock in the sim build and sleeps for real
// in the Linux build. Every wait here is bounded; on the robot's backend the
// waits are a few milliseconds, except where the call itself takes longer
// (serialGetchar with nothing coming waits its bound, about 1 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include <unistd.h>

#include "platform/record/line_state.h"
#include "platform/wiring.h"
#include "tests/platform/contract/contract_fixture.h"

namespace {

using std::chrono::milliseconds;

// The suites carry the backend's name (SimSerialContract,
// LinuxSerialContract), so that ctest tells the two builds apart.
#define CONTRACT_JOIN_(a, b) a##b
#define CONTRACT_JOIN(a, b) CONTRACT_JOIN_(a, b)
#define GPIO_CONTRACT CONTRACT_JOIN(ROBOT_CONTRACT_BACKEND, GpioContract)
#define I2C_CONTRACT CONTRACT_JOIN(ROBOT_CONTRACT_BACKEND, I2cContract)
#define SERIAL_CONTRACT CONTRACT_JOIN(ROBOT_CONTRACT_BACKEND, SerialContract)
#define THREADS_CONTRACT CONTRACT_JOIN(ROBOT_CONTRACT_BACKEND, ThreadsContract)

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kPullUp = 2;

// Looks at cond every millisecond (of simulated time in the sim), for at most
// two seconds.
bool eventually(const std::function<bool()> &cond) {
  for (int i = 0; i < 2000; ++i) {
    if (cond()) {
      return true;
    }
    usleep(1000);
  }
  return cond();
}

milliseconds wall_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// The lowest free descriptor number: the same before and after a call that
// must leave nothing open.
int lowest_free_fd() {
  const int probe = dup(0);
  close(probe);
  return probe;
}

contract_bytes every_byte_value() {
  contract_bytes all(256);
  for (int i = 0; i < 256; ++i) {
    all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  return all;
}

class Contract : public ::testing::Test {
 protected:
  void SetUp() override { contract_reset(); }
  void TearDown() override {
    for (const int fd : open_fds_) {
      serialClose(fd);
    }
    contract_finish();
  }

  // The board's line, opened at 115200 as the link opens it.
  int open_board() {
    const int fd = serialOpen(contract_serial_device(), 115200);
    if (fd >= 0) {
      open_fds_.push_back(fd);
    }
    return fd;
  }
  void close_board(int fd) {
    serialClose(fd);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  }

  // The count once at least n bytes wait, or the last one after the bound.
  static int waiting_once(int fd, int n) {
    eventually([&] { return serialDataAvail(fd) >= n; });
    return serialDataAvail(fd);
  }

  static contract_bytes take(int fd, int n) {
    contract_bytes got;
    for (int i = 0; i < n; ++i) {
      const int c = serialGetchar(fd);
      if (c < 0) {
        break;
      }
      EXPECT_LE(c, 255);
      got.push_back(static_cast<std::uint8_t>(c));
    }
    return got;
  }

  std::vector<int> open_fds_;
};

class GPIO_CONTRACT : public Contract {};
class I2C_CONTRACT : public Contract {};
class SERIAL_CONTRACT : public Contract {};

// GPIO.

TEST_F(GPIO_CONTRACT, CallsBeforeTheSetupDoNothingAndReadZero) {
  contract_pin_level(18, 1);
  pinMode(18, kInput);
  pullUpDnControl(18, kPullUp);
  EXPECT_EQ(digitalRead(18), 0);
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(digitalRead(18), 0) << "the calls before the set-up set the pin up";
  pinMode(18, kInput);
  EXPECT_EQ(digitalRead(18), 1);
}

TEST_F(GPIO_CONTRACT, APinNotSetUpReadsZeroWhateverItsLevel) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  contract_pin_level(12, 1);
  contract_pin_level(25, 1);
  pinMode(25, kInput);
  EXPECT_EQ(digitalRead(12), 0);
  EXPECT_EQ(digitalRead(25), 1);
}

TEST_F(GPIO_CONTRACT, AnInputReadsItsLevelAsItChanges) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(26, kInput);
  for (const int level : {1, 0, 1, 1, 0}) {
    contract_pin_level(26, level);
    EXPECT_EQ(digitalRead(26), level);
  }
}

// On the robot a pull needs the line requested, so it requests it as an input.
TEST_F(GPIO_CONTRACT, APullSetsUpAPinNotSetUpAsAnInput) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  const int pins[] = {5, 6, 7};
  for (const int pud : {0, 1, 2}) {
    const int pin = pins[pud];
    contract_pin_level(pin, 1);
    pullUpDnControl(pin, pud);
    EXPECT_EQ(digitalRead(pin), 1) << "pud " << pud;
  }
}

TEST_F(GPIO_CONTRACT, OtherModesAndPullsDoNothing) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  contract_pin_level(13, 1);
  contract_pin_level(16, 1);
  for (const int mode : {2, 3, 4, 5, 6, -1, 100}) {
    pinMode(13, mode);
    EXPECT_EQ(digitalRead(13), 0) << "mode " << mode << " set the pin up";
  }
  for (const int pud : {3, 4, -1, 100}) {
    pullUpDnControl(16, pud);
    EXPECT_EQ(digitalRead(16), 0) << "pud " << pud << " set the pin up";
  }
  pinMode(13, kInput);
  pinMode(13, 2);  // PWM: the input stays as it was
  pullUpDnControl(13, 3);
  EXPECT_EQ(digitalRead(13), 1);
}

TEST_F(GPIO_CONTRACT, AnOutputIsDrivenLowAndReadsZero) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  contract_pin_level(17, 1);
  pinMode(17, kOutput);
  EXPECT_EQ(digitalRead(17), 0);
  pullUpDnControl(17, kPullUp);  // changes the bias, not the direction
  EXPECT_EQ(digitalRead(17), 0);
  pinMode(17, kInput);
  EXPECT_EQ(digitalRead(17), 1);
}

TEST_F(GPIO_CONTRACT, PinsTheChipDoesNotHaveDoNothingAndReadZero) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  for (const int pin : {-1, -18, kContractChipLines, 63, 64, 1000, INT_MAX, INT_MIN}) {
    contract_pin_level(pin, 1);
    pinMode(pin, kInput);
    pullUpDnControl(pin, kPullUp);
    EXPECT_EQ(digitalRead(pin), 0) << pin;
  }
  contract_pin_level(kContractChipLines - 1, 1);
  pinMode(kContractChipLines - 1, kInput);
  EXPECT_EQ(digitalRead(kContractChipLines - 1), 1);
}

TEST_F(GPIO_CONTRACT, NoChipGivesMinusOneAndTheCallsDoNothingUntilASetupSucceeds) {
  contract_gpio_chip(false);
  contract_pin_level(18, 1);
  EXPECT_EQ(wiringPiSetupGpio(), -1);
  pinMode(18, kInput);
  pullUpDnControl(18, kPullUp);
  EXPECT_EQ(digitalRead(18), 0);
  EXPECT_EQ(wiringPiSetupGpio(), -1);

  contract_gpio_chip(true);
  EXPECT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(digitalRead(18), 0);
  pinMode(18, kInput);
  EXPECT_EQ(digitalRead(18), 1);
}

TEST_F(GPIO_CONTRACT, ASecondSetupGivesZeroAndKeepsThePins) {
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, kInput);
  contract_pin_level(18, 1);
  contract_gpio_chip(false);  // not looked for again
  EXPECT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(digitalRead(18), 1);
}

// I2C.

TEST_F(I2C_CONTRACT, OnlySevenBitAddressesGetAHandle) {
  for (const int address : {-1, 128, 255, 0x170, INT_MIN, INT_MAX}) {
    EXPECT_EQ(wiringPiI2CSetup(address), -1) << address;
  }
  for (const int address : {0, 0x70, 127}) {
    EXPECT_GE(wiringPiI2CSetup(address), 0) << address;
  }
}

TEST_F(I2C_CONTRACT, NoBusGivesNoHandle) {
  contract_i2c_device(0x70, true);
  contract_i2c_bus(false);
  EXPECT_EQ(wiringPiI2CSetup(0x70), -1);
}

// The handle is for the address, not for a device found at set-up.
TEST_F(I2C_CONTRACT, AHandleWhereNothingAnswersFailsItsTransfersWithExactlyMinusOne) {
  contract_i2c_device(0x20, false);
  const int handle = wiringPiI2CSetup(0x20);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(wiringPiI2CReadReg8(handle, 0), -1);
  EXPECT_EQ(wiringPiI2CWriteReg8(handle, 1, 0x42), -1);

  contract_i2c_device(0x20, true);
  contract_i2c_register0(0x20, 9);
  EXPECT_EQ(wiringPiI2CReadReg8(handle, 0), 9);
  EXPECT_EQ(wiringPiI2CWriteReg8(handle, 1, 0x42), 0);
}

TEST_F(I2C_CONTRACT, AReadGivesTheByteFrom0To255) {
  contract_i2c_device(0x70, true);
  const int handle = wiringPiI2CSetup(0x70);
  ASSERT_GE(handle, 0);
  for (const int value : {0, 1, 0x7F, 0x80, 0xFE, 0xFF}) {
    contract_i2c_register0(0x70, value);
    EXPECT_EQ(wiringPiI2CReadReg8(handle, 0), value);
  }
}

TEST_F(I2C_CONTRACT, EachHandleReachesItsOwnAddress) {
  contract_i2c_device(0x70, true);
  contract_i2c_register0(0x70, 6);
  contract_i2c_device(0x71, true);
  contract_i2c_register0(0x71, 9);
  contract_i2c_device(0x72, false);
  const int a = wiringPiI2CSetup(0x70);
  const int b = wiringPiI2CSetup(0x71);
  const int c = wiringPiI2CSetup(0x72);
  EXPECT_EQ(wiringPiI2CReadReg8(b, 0), 9);
  EXPECT_EQ(wiringPiI2CReadReg8(a, 0), 6);
  EXPECT_EQ(wiringPiI2CReadReg8(c, 0), -1);
}

TEST_F(I2C_CONTRACT, RegisterAndDataKeepTheirLowEightBits) {
  contract_i2c_device(0x70, true);
  contract_i2c_register0(0x70, 6);
  const int handle = wiringPiI2CSetup(0x70);
  EXPECT_EQ(wiringPiI2CReadReg8(handle, 0x100), 6);
  EXPECT_EQ(wiringPiI2CWriteReg8(handle, 0x101, 0x142), 0);
}

TEST_F(I2C_CONTRACT, AHandleTheBusDidNotGiveFailsWithExactlyMinusOne) {
  for (const int handle : {-1, 1 << 20, INT_MIN}) {
    EXPECT_EQ(wiringPiI2CReadReg8(handle, 0), -1) << handle;
    EXPECT_EQ(wiringPiI2CWriteReg8(handle, 1, 0x42), -1) << handle;
  }
}

// Serial.

// The speeds the contract names, 50 to 2,000,000 baud.
constexpr int kSpeeds[] = {50,     75,     110,    134,    150,    200,     300,     600,     1200,
                           1800,   2400,   4800,   9600,   19200,  38400,   57600,   115200,  230400,
                           460800, 500000, 576000, 921600, 1000000, 1152000, 1500000, 2000000};

TEST_F(SERIAL_CONTRACT, AnotherSpeedIsRefusedBeforeAnythingIsOpened) {
  const int free_fd = lowest_free_fd();
  for (const int baud : {0, -115200, 1, 115201, 12345, 14400, 28800, 2500000, 3000000, 4000000, INT_MAX}) {
    EXPECT_EQ(serialOpen(contract_serial_device(), baud), -1) << baud;
  }
  EXPECT_FALSE(contract_board_was_opened());
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST_F(SERIAL_CONTRACT, EverySpeedTheContractNamesOpens) {
  for (const int baud : kSpeeds) {
    const int fd = serialOpen(contract_serial_device(), baud);
    EXPECT_GE(fd, 0) << baud;
    serialClose(fd);
  }
  EXPECT_TRUE(contract_board_was_opened());
}

TEST_F(SERIAL_CONTRACT, ADeviceThatCannotBeOpenedGivesMinusOne) {
  const int free_fd = lowest_free_fd();
  for (const char *device : {"/dev/ttyACM-no-such-device", "/no/such/dir/ttyACM0", "", "/dev/null"}) {
    EXPECT_EQ(serialOpen(device, 115200), -1) << device;
  }
  EXPECT_EQ(serialOpen(nullptr, 115200), -1);
  EXPECT_EQ(lowest_free_fd(), free_fd);
}

TEST_F(SERIAL_CONTRACT, DataAvailCountsTheBytesWaitingWithoutWaiting) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(serialDataAvail(fd), 0);
  }
  EXPECT_LT(wall_since(start), milliseconds(200));

  contract_board_sends({0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00});
  ASSERT_EQ(waiting_once(fd, 7), 7);
  EXPECT_EQ(take(fd, 3), (contract_bytes{0x80, 0x01, 0x60}));
  EXPECT_EQ(serialDataAvail(fd), 4);
  contract_board_sends({0x0D, 0x0A, 0x11, 0x13, 0xFF});
  ASSERT_EQ(waiting_once(fd, 9), 9);
  EXPECT_EQ(take(fd, 9), (contract_bytes{0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF}));
  EXPECT_EQ(serialDataAvail(fd), 0);
}

TEST_F(SERIAL_CONTRACT, EveryByteValueFromTheBoardArrivesInOrder) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  contract_board_sends(every_byte_value());
  ASSERT_EQ(waiting_once(fd, 256), 256);
  EXPECT_EQ(take(fd, 256), every_byte_value());
  EXPECT_EQ(serialDataAvail(fd), 0);
}

TEST_F(SERIAL_CONTRACT, EveryByteValueSentReachesTheBoardUnchanged) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  for (const std::uint8_t b : every_byte_value()) {
    serialPutchar(fd, b);
  }
  EXPECT_EQ(contract_board_receives(256), every_byte_value());
}

// The robot waits its bound (about 1 s) for a byte on its way; the sim, whose
// bytes arrive in simulated time, gives -1 at once. Both are within it.
TEST_F(SERIAL_CONTRACT, GetcharWithNothingComingGivesMinusOneWithinABoundedTime) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serialGetchar(fd), -1);
  EXPECT_LT(wall_since(start), milliseconds(2000));
}

TEST_F(SERIAL_CONTRACT, ADescriptorNotOpenFailsAtOnce) {
  const int closed = open_board();
  ASSERT_GE(closed, 0);
  close_board(closed);
  const auto start = std::chrono::steady_clock::now();
  for (const int fd : {closed, -1, 1 << 20}) {
    EXPECT_EQ(serialDataAvail(fd), -1) << fd;
    EXPECT_EQ(serialGetchar(fd), -1) << fd;
    serialPutchar(fd, 0x80);
  }
  serialClose(-1);
  serialClose(1 << 20);
  EXPECT_LT(wall_since(start), milliseconds(500));
  EXPECT_TRUE(contract_board_receives(0).empty());
}

// The board is unplugged with the line open, and plugged in again.
TEST_F(SERIAL_CONTRACT, AHungUpLineFailsUntilItIsClosedAndOpenedAgain) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  contract_board_sends({1, 2, 3});
  ASSERT_EQ(waiting_once(fd, 3), 3);

  contract_board_hangs_up();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serialDataAvail(fd), -1);
  EXPECT_EQ(serialGetchar(fd), -1) << "what was waiting goes with the device";
  for (int i = 0; i < 16; ++i) {
    serialPutchar(fd, 0x80);
  }
  EXPECT_EQ(serialDataAvail(fd), -1);
  EXPECT_LT(wall_since(start), milliseconds(500));

  contract_board_comes_back();
  EXPECT_EQ(serialDataAvail(fd), -1) << "the old descriptor keeps failing";
  EXPECT_EQ(serialGetchar(fd), -1);
  serialPutchar(fd, 0x81);
  close_board(fd);

  const int again = open_board();
  ASSERT_GE(again, 0);
  EXPECT_EQ(serialDataAvail(again), 0);
  contract_board_sends({0x42});
  ASSERT_EQ(waiting_once(again, 1), 1);
  EXPECT_EQ(serialGetchar(again), 0x42);
  serialPutchar(again, 0x24);
  EXPECT_EQ(contract_board_receives(1), (contract_bytes{0x24})) << "bytes put on the dead line came through";
}

// The board stops reading (its program hung): a byte that cannot go out is
// lost, and the line's state counts it; the wait for the line is one per
// frame, not one a byte; once the board reads again, bytes go out whole.
TEST_F(SERIAL_CONTRACT, BytesABoardDoesNotReadAreLostAndCountedUntilItReadsAgain) {
  const int fd = open_board();
  ASSERT_GE(fd, 0);
  contract_board_stops_reading();
  const unsigned lost_before = robot_seam::serial_puts_lost();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 21; ++i) {
    serialPutchar(fd, static_cast<unsigned char>(0x80 | i));
  }
  EXPECT_LT(wall_since(start), milliseconds(1000)) << "each byte waited for the line";
  EXPECT_EQ(robot_seam::serial_puts_lost() - lost_before, 21u);

  contract_board_reads_again();
  const contract_bytes frame{0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00};
  for (const std::uint8_t b : frame) {
    serialPutchar(fd, b);
  }
  EXPECT_EQ(contract_board_receives(frame.size()), frame);
  EXPECT_EQ(robot_seam::serial_puts_lost() - lost_before, 21u);
}

// Threads and locks. Helper threads report through these; each test starts
// them at 0.

std::atomic<int> go{0};
std::atomic<int> started{0};
std::atomic<int> finished{0};
std::atomic<int> given_null{0};
std::atomic<int> held{0};
std::atomic<int> contender_key{0};
std::atomic<int> contender_got{0};

constexpr int kOutsideKeys[] = {-1, 4, 5, 100, INT_MIN, INT_MAX};

void *wait_for_go(void *arg) {
  given_null = arg == nullptr ? 1 : 0;
  started = 1;
  eventually([] { return go.load() == 1; });
  finished = 1;
  return nullptr;
}

// Takes contender_key, says so, and lets it go.
void *contend(void *) {
  const int key = contender_key;  // read once: the next test may set it anew
  piLock(key);
  contender_got = 1;
  piUnlock(key);
  return nullptr;
}

// Holds lock 0 until go.
void *hold_lock_0(void *) {
  piLock(0);
  held = 1;
  eventually([] { return go.load() == 1; });
  piUnlock(0);
  return nullptr;
}

// Takes lock 1 twice, then lets it go once, at go.
void *lock_1_twice(void *) {
  piLock(1);
  piLock(1);
  held = 1;
  eventually([] { return go.load() == 1; });
  piUnlock(1);
  return nullptr;
}

// Every key, those outside 0 to 3 too, while the test thread "holds" the
// outside ones.
void *lock_every_key(void *) {
  for (const int key : kOutsideKeys) {
    piLock(key);
  }
  for (int key = 0; key < 4; ++key) {
    piLock(key);
  }
  contender_got = 1;
  for (int key = 0; key < 4; ++key) {
    piUnlock(key);
  }
  return nullptr;
}

class THREADS_CONTRACT : public Contract {
 protected:
  void SetUp() override {
    Contract::SetUp();
    for (std::atomic<int> *v : {&go, &started, &finished, &given_null, &held, &contender_key, &contender_got}) {
      *v = 0;
    }
  }
  static void start_contender(int key) {
    contender_key = key;
    ASSERT_EQ(piThreadCreate(contend), 0);
  }
};

TEST_F(THREADS_CONTRACT, NoFunctionGivesAnErrorNumber) { EXPECT_NE(piThreadCreate(nullptr), 0); }

TEST_F(THREADS_CONTRACT, AThreadRunsFnWithNullAndTheCreateDoesNotWaitForIt) {
  ASSERT_EQ(piThreadCreate(wait_for_go), 0);
  EXPECT_EQ(finished.load(), 0);
  ASSERT_TRUE(eventually([] { return started.load() == 1; }));
  EXPECT_EQ(given_null.load(), 1);
  EXPECT_EQ(finished.load(), 0);
  go = 1;
  EXPECT_TRUE(eventually([] { return finished.load() == 1; }));
}

TEST_F(THREADS_CONTRACT, KeysOutside0To3DoNothing) {
  for (const int key : kOutsideKeys) {
    piLock(key);
  }
  ASSERT_EQ(piThreadCreate(lock_every_key), 0);
  EXPECT_TRUE(eventually([] { return contender_got.load() == 1; }))
      << "a key outside 0 to 3 held a lock against another thread";
  for (const int key : kOutsideKeys) {
    piUnlock(key);
  }
}

TEST_F(THREADS_CONTRACT, UnlockingALockAnotherThreadHoldsDoesNothing) {
  ASSERT_EQ(piThreadCreate(hold_lock_0), 0);
  ASSERT_TRUE(eventually([] { return held.load() == 1; }));
  piUnlock(0);
  piUnlock(0);
  start_contender(0);
  usleep(5000);
  EXPECT_EQ(contender_got.load(), 0) << "the lock was taken from the thread that holds it";
  go = 1;
  EXPECT_TRUE(eventually([] { return contender_got.load() == 1; }));
}

TEST_F(THREADS_CONTRACT, UnlockingAFreeLockLeavesItOneHolderAtATime) {
  piUnlock(2);
  piUnlock(2);
  piLock(2);
  start_contender(2);
  usleep(5000);
  EXPECT_EQ(contender_got.load(), 0) << "two threads held lock 2";
  piUnlock(2);
  EXPECT_TRUE(eventually([] { return contender_got.load() == 1; }));
}

TEST_F(THREADS_CONTRACT, ASecondLockByTheOwnerReturnsAtOnceAndOneUnlockReleasesIt) {
  ASSERT_EQ(piThreadCreate(lock_1_twice), 0);
  ASSERT_TRUE(eventually([] { return held.load() == 1; })) << "the second piLock by the owner blocked";
  start_contender(1);
  usleep(5000);
  EXPECT_EQ(contender_got.load(), 0);
  go = 1;
  EXPECT_TRUE(eventually([] { return contender_got.load() == 1; })) << "one piUnlock did not release the lock";
}

}  // namespace
