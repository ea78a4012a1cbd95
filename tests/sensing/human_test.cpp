#include "sensing/human.h"

#include <gtest/gtest.h>

#include "behaviour/flag.h"
#include "platform/sim/pins.h"
#include "platform/sim/sim.h"
#include "tests/support/console_capture.h"

namespace {

using lines = std::vector<std::string>;
constexpr int kFrontPin = 18, kLeftPin = 12, kRightPin = 25, kBackPin = 26;

class Human : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    console_capture quiet;
    ASSERT_EQ(human_init(), 0);
    warning_flag = 0;
    security_flag = 1;
    human_flag = 0;
  }
};

TEST(HumanInit, SetsEveryPinToInputThenEveryPullUp) {
  sim::reset();
  console_capture console;
  EXPECT_EQ(human_init(), 0);
  EXPECT_EQ(console.text(), "GPIO opened\n");
  EXPECT_EQ(sim::pins::calls(), (lines{"setup", "mode 18 0", "mode 12 0", "mode 25 0", "mode 26 0",
                                       "pull 18 2", "pull 12 2", "pull 25 2", "pull 26 2"}));
}

TEST(HumanInit, FailedStartTouchesNoPin) {
  sim::reset();
  sim::pins::set_chip_present(false);
  console_capture console;
  EXPECT_EQ(human_init(), -1);
  EXPECT_EQ(console.text(), "failed to open GPIO\n");
  EXPECT_EQ(sim::pins::calls(), (lines{"setup"}));
}

TEST_F(Human, GetReadsFrontLeftRightBack) {
  sim::pins::set_level(kLeftPin, 1);
  sim::pins::set_level(kBackPin, 1);
  int f = 9, l = 9, r = 9, b = 9;
  human_get(&f, &l, &r, &b);
  EXPECT_EQ((std::vector<int>{f, l, r, b}), (std::vector<int>{0, 1, 0, 1}));
}

// One poll's inputs: front, back, and the side inputs that never decide.
struct poll {
  int front, back, side;
};

struct search_case {
  const char *name;
  std::vector<poll> polls;  // missing polls sense nobody
  int warning_before, human_before;
  int result;
  int warning_after, security_after, human_after;
  std::size_t line_count;
  std::int64_t elapsed_us;
};

void PrintTo(const search_case &c, std::ostream *os) { *os << c.name; }

class HumanSearch : public Human, public ::testing::WithParamInterface<search_case> {};

const poll kNobody{0, 0, 0}, kFront{1, 0, 0}, kBack{0, 1, 0}, kBoth{1, 1, 0}, kSides{0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, HumanSearch,
    ::testing::Values(
        search_case{"NobodyNear", {}, 0, 1, 0, 0, 1, 0, 20, 1000000},
        search_case{"OnlySideInputs", std::vector<poll>(10, kSides), 0, 1, 0, 0, 1, 0, 20, 1000000},
        search_case{"FrontThreeTimesStartsAWarning", {kFront, kFront, kFront}, 0, 0, 1, 1, 0, 0, 6, 200000},
        search_case{"FrontThreeTimesInAWarningConfirms", {kFront, kFront, kFront}, 1, 0, 1, 1, 1, 1, 6, 200000},
        search_case{"FrontAndBackTogetherCountAsFront", {kBoth, kBoth, kBoth}, 0, 0, 1, 1, 0, 0, 6, 200000},
        search_case{"HitsAreCountedOverTheWholeSearch",
                    {kBack, kNobody, kNobody, kNobody, kBack, kNobody, kNobody, kNobody, kBack}, 0, 1, 4, 1, 0, 0,
                    18, 800000},
        search_case{"TwoLateHitsGiveTheSideButNoFlag",
                    {kNobody, kNobody, kNobody, kNobody, kNobody, kNobody, kNobody, kNobody, kFront, kFront}, 0, 1,
                    1, 0, 1, 0, 20, 1000000}),
    [](const ::testing::TestParamInfo<search_case> &info) { return std::string(info.param.name); });

TEST_P(HumanSearch, CountsHitsSetsFlagsAndPrintsEveryPoll) {
  const search_case &c = GetParam();
  warning_flag = c.warning_before;
  human_flag = c.human_before;
  // Poll i reads the pins at 100 ms × i.
  for (std::size_t i = 0; i < c.polls.size(); ++i) {
    const poll p = c.polls[i];
    sim::at_us(static_cast<std::int64_t>(i) * 100000, [p] {
      sim::pins::set_level(kFrontPin, p.front);
      sim::pins::set_level(kBackPin, p.back);
      sim::pins::set_level(kLeftPin, p.side);
      sim::pins::set_level(kRightPin, p.side);
    });
    sim::at_us(static_cast<std::int64_t>(i) * 100000 + 1, [] {
      for (const int pin : {kFrontPin, kBackPin, kLeftPin, kRightPin}) {
        sim::pins::set_level(pin, 0);
      }
    });
  }
  sim::sleep_for_us(0);
  console_capture console;
  EXPECT_EQ(human_dir(), c.result);
  EXPECT_EQ(warning_flag, c.warning_after);
  EXPECT_EQ(security_flag, c.security_after);
  EXPECT_EQ(human_flag, c.human_after);
  EXPECT_EQ(sim::now_us(), c.elapsed_us);
  const lines out = console.lines();
  ASSERT_EQ(out.size(), c.line_count);
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    const poll p = i < c.polls.size() ? c.polls[i] : kNobody;
    const int dir = p.front == 1 ? 1 : p.back == 1 ? 4 : 0;
    EXPECT_EQ(out[2 * i], "human_f = " + std::to_string(p.front) + ", human_b = " + std::to_string(p.back));
    EXPECT_EQ(out[2 * i + 1], "dir = " + std::to_string(dir));
  }
}

}  // namespace
