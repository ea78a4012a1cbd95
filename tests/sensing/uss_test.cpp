#include "sensing/uss.h"

#include <gtest/gtest.h>

#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "tests/support/console_capture.h"

namespace {

using sim::rangers::kBack;
using sim::rangers::kFront;
using sim::rangers::kFrontLeft;
using sim::rangers::kFrontRight;
using sim::rangers::kLeft;
using sim::rangers::kRight;
using lines = std::vector<std::string>;

const int kAllRangers[] = {kFront, kBack, kLeft, kRight, kFrontLeft, kFrontRight};

class Uss : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void open_all() {
    console_capture quiet;
    ASSERT_EQ(uss_init(), 0);
  }
};

TEST_F(Uss, AllSixPresentOpenInOrder) {
  console_capture console;
  EXPECT_EQ(uss_init(), 0);
  EXPECT_EQ(console.lines(), (lines{"USS_f opened", "USS_B opened", "USS_L opened", "USS_R opened",
                                    "USS_FL opened", "USS_FR opened"}));
}

TEST_F(Uss, MissingBackRangerIsReportedAndTheRestStillOpen) {
  sim::rangers::set_present(kBack, false);
  console_capture console;
  EXPECT_EQ(uss_init(), -1);
  EXPECT_EQ(console.lines(), (lines{"USS_f opened", "failed to open USS_B", " back uss open faild !!",
                                    "USS_L opened", "USS_R opened", "USS_FL opened", "USS_FR opened"}));
}

TEST_F(Uss, NoRangerGivesTwelveLinesInOpeningOrder) {
  for (const int address : kAllRangers) {
    sim::rangers::set_present(address, false);
  }
  console_capture console;
  EXPECT_EQ(uss_init(), -1);
  EXPECT_EQ(console.lines(),
            (lines{"failed to open USS_F", " front uss open faild !!", "failed to open USS_B",
                   " back uss open faild !!", "failed to open USS_L", " left  uss open faild !!",
                   "failed to open USS_R", " right uss open faild !!", "failed to open USS_FL",
                   " front_left uss open faild !!", "failed to open USS_FR", " front_right uss open faild !!"}));
}

TEST_F(Uss, WrongIdentificationOrNoBusIsNotARanger) {
  sim::rangers::set_identification(kLeft, 5);
  {
    console_capture console;
    EXPECT_EQ(uss_init_l(), -1);
    EXPECT_EQ(console.text(), "failed to open USS_L\n");
  }
  sim::rangers::set_bus_present(false);
  console_capture console;
  EXPECT_EQ(uss_init_f(), -1);
  EXPECT_EQ(console.text(), "failed to open USS_F\n");
}

TEST_F(Uss, ReadingWindowIsSixteenToSixHundred) {
  open_all();
  const struct { int high, low, reading; } cases[] = {
      {2, 88, 600}, {2, 89, -1}, {0, 16, 16}, {0, 15, -1}, {0, 0, -1}, {1, 0, 256}, {255, 255, -1}};
  for (const auto &c : cases) {
    sim::rangers::set_distance(kFront, c.high * 256 + c.low);
    EXPECT_EQ(uss_get_f(), c.reading) << c.high << " " << c.low;
  }
}

TEST_F(Uss, AReadingTakesOneRangingAndFiftyMilliseconds) {
  open_all();
  const std::int64_t before = sim::now_us();
  uss_get_r();
  EXPECT_EQ(sim::now_us() - before, 50000);
  EXPECT_EQ(sim::rangers::rangings(kRight), 1);
}

TEST_F(Uss, AFailedRegisterReadIsNoReading) {
  open_all();
  // Taken as the byte 255, the failed read would give 255 or 511 cm.
  const struct { int distance, failing_register; } cases[] = {{16, 3}, {272, 3}, {300, 2}, {300, 0 + 2}};
  for (const auto &c : cases) {
    sim::rangers::set_distance(kFront, c.distance);
    sim::rangers::set_read_fault(kFront, c.failing_register, true);
    EXPECT_EQ(uss_get_f(), -1) << c.distance << " with register " << c.failing_register << " failing";
    sim::rangers::set_read_fault(kFront, c.failing_register, false);
    EXPECT_EQ(uss_get_f(), c.distance);
  }
}

TEST_F(Uss, RangerGoneSilentOrStillRangingReadsMinusOne) {
  open_all();
  sim::rangers::set_ranging_us(kLeft, 70000);  // longer than the 50 ms the read waits
  EXPECT_EQ(uss_get_l(), -1);
  sim::rangers::set_present(kRight, false);
  EXPECT_EQ(uss_get_r(), -1);
}

TEST_F(Uss, ByCodeReadsTheRangerOfThatSide) {
  open_all();
  const struct { int code, address; } sides[] = {{USS_F, kFront}, {USS_FR, kFrontRight}, {USS_R, kRight},
                                                 {USS_B, kBack},  {USS_L, kLeft},        {USS_FL, kFrontLeft}};
  for (const auto &side : sides) {
    sim::rangers::set_distance(side.address, 100 + side.code);
  }
  for (const auto &side : sides) {
    EXPECT_EQ(uss_get(side.code), 100 + side.code) << "code " << side.code;
  }
}

TEST_F(Uss, BadCodesTouchNoBusAndTakeNoTime) {
  open_all();
  const int transfers = sim::rangers::transfers();
  for (const int code : {0, 7, -1}) {
    EXPECT_EQ(uss_get(code), -1);
  }
  EXPECT_EQ(sim::rangers::transfers(), transfers);
  EXPECT_EQ(sim::now_us(), 0);
}

}  // namespace
