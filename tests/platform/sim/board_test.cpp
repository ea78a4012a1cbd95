// The simulated board's side of the line: what reaches the host and when,
// and a device that goes away while it is open.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"

namespace {

using bytes = std::vector<std::uint8_t>;

class SimBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    fd_ = serialOpen(sim::board::kDevice, 115200);
    ASSERT_EQ(fd_, sim::board::kDescriptor);
  }
  bytes take_all() {
    bytes got;
    while (serialDataAvail(fd_) > 0) {
      got.push_back(static_cast<std::uint8_t>(serialGetchar(fd_)));
    }
    return got;
  }
  void query_channel_6() {
    for (const std::uint8_t b : bytes{0x80, 0x01, 0x40, 0x00, 0x00, 0x00, 0x00}) {
      serialPutchar(fd_, b);
    }
  }
  int fd_ = -1;
};

TEST_F(SimBoard, BytesArriveInTheOrderOfTheirArrivalTimes) {
  sim::board::set_latency_us(30000);
  query_channel_6();              // its reply is due at 30 ms
  sim::board::send_raw({1, 2});   // noise, there at once
  sim::sleep_for_us(10000);
  sim::board::set_latency_us(5000);
  query_channel_6();              // due at 15 ms: before the first reply
  EXPECT_EQ(serialDataAvail(fd_), 2);
  sim::sleep_for_us(10000);
  EXPECT_EQ(serialDataAvail(fd_), 9);
  sim::sleep_for_us(10000);
  const bytes got = take_all();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ((bytes{got[0], got[1]}), (bytes{1, 2}));
  EXPECT_EQ(got[2], 0x80);
  EXPECT_EQ(got[9], 0x80);
}

TEST_F(SimBoard, AMillionNoiseBytesAreCountedAndTakenOneByOne) {
  bytes noise(1000000);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<std::uint8_t>(i * 7);
  }
  sim::board::send_raw(noise);
  EXPECT_EQ(serialDataAvail(fd_), 1000000);
  EXPECT_EQ(take_all(), noise);
  EXPECT_EQ(serialGetchar(fd_), -1);
}

TEST_F(SimBoard, UnpluggedWhileOpenStaysHungUpUntilClosedAndOpenedAgain) {
  sim::board::send_raw({1, 2, 3});
  sim::board::set_connected(false);
  EXPECT_EQ(serialDataAvail(fd_), -1);
  EXPECT_EQ(serialGetchar(fd_), -1);
  EXPECT_EQ(serialOpen(sim::board::kDevice, 115200), -1);  // the device is gone

  sim::board::set_connected(true);
  query_channel_6();
  sim::sleep_for_us(100000);
  EXPECT_EQ(serialDataAvail(fd_), -1);  // the old descriptor keeps failing
  EXPECT_TRUE(sim::board::received().empty());

  serialClose(fd_);
  sim::board::set_boot_us(1000000);
  fd_ = serialOpen(sim::board::kDevice, 115200);
  ASSERT_EQ(fd_, sim::board::kDescriptor);
  EXPECT_EQ(serialDataAvail(fd_), 0);  // what was queued went with the device
  query_channel_6();
  sim::sleep_for_us(100000);
  EXPECT_EQ(serialDataAvail(fd_), 0);  // booting: no answer yet
  sim::sleep_for_us(1000000);
  query_channel_6();
  sim::sleep_for_us(100000);
  EXPECT_EQ(serialDataAvail(fd_), 7);
}

}  // namespace
