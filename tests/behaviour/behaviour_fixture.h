// The robot as the behaviours see it: the simulated board, rangers and
// presence inputs opened, the shared state as at program start, and a
// working directory laid out as on the robot with stand-in outside programs.
// One log holds, in order, the frames the board took ("<seconds> board <cmd>
// <val1> <val2>") and the outside commands run.
#ifndef ROBOT_TESTS_BEHAVIOUR_BEHAVIOUR_FIXTURE_H
#define ROBOT_TESTS_BEHAVIOUR_BEHAVIOUR_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/console_capture.h"
#include "tests/support/robot_workdir.h"

class BehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything logged since the start, or since the last call of forget().
  std::vector<std::string> events() const;
  // Only the board frames, without their times: "<cmd> <val1> <val2>".
  std::vector<std::string> frames() const;
  void forget();

  // A ranger's reading as the robot will see it; -1 makes it read no value.
  static void reading(int address, int cm);
  // The presence inputs: front, left, right, back.
  static void presence(int front, int left, int right, int back);

  std::unique_ptr<robot_workdir> dir_;
  std::unique_ptr<console_capture> console_;

 private:
  std::size_t forgotten_ = 0;
  std::string saved_cwd_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

#endif
