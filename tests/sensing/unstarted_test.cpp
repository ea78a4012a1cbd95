// What the sensing modules and the shared flags give before anything was
// started. Each test runs in a process of its own, before any open.
#include <gtest/gtest.h>

#include "behaviour/flag.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "sensing/human.h"
#include "sensing/uss.h"
#include "tests/support/console_capture.h"
#include "tests/support/shared_state.h"

namespace {

TEST(BeforeStart, RangersNeverOpenedReadMinusOneWithoutTouchingTheBus) {
  for (int code = 1; code <= 6; ++code) {
    EXPECT_EQ(uss_get(code), -1);
  }
  EXPECT_EQ(sim::rangers::transfers(), 0);
}

TEST(BeforeStart, PresenceInputsReadZeroAndTheSearchFindsNobody) {
  sim::pins::set_level(18, 1);
  sim::pins::set_level(26, 1);
  int f = 9, l = 9, r = 9, b = 9;
  human_get(&f, &l, &r, &b);
  EXPECT_EQ((std::vector<int>{f, l, r, b}), (std::vector<int>{0, 0, 0, 0}));
  console_capture console;
  EXPECT_EQ(human_dir(), 0);
  EXPECT_EQ(console.lines().size(), 20u);
  EXPECT_EQ(sim::pins::reads(), 0);
}

TEST(BeforeStart, SharedStateStartsAtZeroButTheShotIsStillDue) {
  for (const std::atomic<int> *v : shared_state_starting_at_zero()) {
    EXPECT_EQ(v->load(), 0);
  }
  EXPECT_EQ(warning_first_flag, 1);
}

TEST(FlagInit, ClearsTheSixBehaviourFlagsOnly) {
  for (std::atomic<int> *v : quit_and_behaviour_flags()) {
    *v = 1;
  }
  uss_dir = 2;
  humanDir = 4;
  rotation = 4;
  run_count = 7;
  run_count_detect = 1;
  run_way = 3;
  warning_first_flag = 0;
  flag_init();
  EXPECT_EQ(quit_flag, 1);
  for (const std::atomic<int> *v : behaviour_flags()) {
    EXPECT_EQ(v->load(), 0);
  }
  EXPECT_EQ(uss_dir, 2);
  EXPECT_EQ(humanDir, 4);
  EXPECT_EQ(rotation, 4);
  EXPECT_EQ(run_count, 7);
  EXPECT_EQ(run_count_detect, 1);
  EXPECT_EQ(run_way, 3);
  EXPECT_EQ(warning_first_flag, 0);
}

}  // namespace
