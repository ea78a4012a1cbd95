#include "tests/behaviour/behaviour_fixture.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "behaviour/flag.h"
#include "link/arduino.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "sensing/human.h"
#include "sensing/uss.h"
#include "tests/support/shared_state.h"

void BehaviourTest::SetUp() {
  sim::reset();
  dir_ = std::make_unique<robot_workdir>("behaviour");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  saved_cwd_ = cwd;
  for (const auto &[name, value] : dir_->env()) {
    const char *old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old != nullptr ? old : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
  ASSERT_EQ(chdir(dir_->work.c_str()), 0);
  sim::set_trace_file(dir_->log);
  {
    console_capture quiet;
    ASSERT_EQ(arduino_open(), 0);
    ASSERT_EQ(uss_init(), 0);
    ASSERT_EQ(human_init(), 0);
  }
  reset_shared_state();
  console_ = std::make_unique<console_capture>();
}

void BehaviourTest::TearDown() {
  // GoogleTest reports failures on standard output, which the capture took.
  const std::string console = console_->text();
  console_.reset();
  if (HasFailure()) {
    std::fprintf(stderr, "%s", console.c_str());
  }
  sim::set_trace_file("");
  for (const auto &[name, value] : saved_env_) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
}

std::vector<std::string> BehaviourTest::events() const {
  const std::vector<std::string> all = dir_->log_lines();
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(forgotten_, all.size())),
                                  all.end());
}

std::vector<std::string> BehaviourTest::frames() const { return board_frames(events()); }

void BehaviourTest::forget() { forgotten_ = dir_->log_lines().size(); }

void BehaviourTest::reading(int address, int cm) { sim::rangers::set_distance(address, cm < 0 ? 0 : cm); }

void BehaviourTest::presence(int front, int left, int right, int back) {
  sim::pins::set_level(18, front);
  sim::pins::set_level(12, left);
  sim::pins::set_level(25, right);
  sim::pins::set_level(26, back);
}
