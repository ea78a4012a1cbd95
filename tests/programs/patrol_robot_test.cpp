// The patrol as built for the robot, on a stand-in Pi with its board at the
// far end of a pseudo-terminal, in real time: a stop from outside in the
// middle of a move puts the stop and outputs-off frames on the line at once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/board_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"
#include "tests/support/stand_in_board.h"

namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// A bound well above the 100 ms the patrol keeps, for slow machines,
// sanitizers and the emulator.
constexpr milliseconds kGenerousBound{400};

struct stopped_run {
  bool stepped = false;  // the first step's frame came
  int exit_status = -1;
  std::string out;
  std::vector<stand_in_board::frame> after_signal;
  milliseconds to_stop_frame{-1};
};

stopped_run stop_in_the_middle_of_a_move(int sig) {
  stand_in_board board;
  const robot_workdir dir("patrol-robot");
  const std::string out_path = dir.root + "/out";
  stopped_run run;
  if (board.path().empty()) {
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto &[name, value] : dir.env()) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    setenv("ROBOT_TEST_BOARD_PTY", board.path().c_str(), 1);
    if (chdir(dir.work.c_str()) != 0) {
      _exit(126);
    }
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    exec_program(PATROL_STAND_IN_PI);
    _exit(127);
  }
  // The first step is a timed move of one second: stop it a quarter in.
  const bool stepping = board.wait_for(board_command::kStraight, 30, milliseconds(10000));
  std::this_thread::sleep_for(milliseconds(250));
  const auto signalled = steady::now();
  kill(pid, sig);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited > 10000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  run.stepped = stepping;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out_path);
  // What the program wrote before it ended may still be on its way.
  board.wait_for(board_command::kPato, 0, milliseconds(2000));
  for (const stand_in_board::frame &f : board.frames()) {
    if (f.at >= signalled) {
      run.after_signal.push_back(f);
    }
  }
  if (!run.after_signal.empty()) {
    run.to_stop_frame = std::chrono::duration_cast<milliseconds>(run.after_signal.front().at - signalled);
  }
  return run;
}

class PatrolOnTheRobot : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Signals, PatrolOnTheRobot, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

TEST_P(PatrolOnTheRobot, AStopFromOutsideStopsTheRobotAtOnceAndEndsWithStatusZero) {
  const stopped_run run = stop_in_the_middle_of_a_move(GetParam());
  ASSERT_TRUE(run.stepped) << "the first step never came:\n" << run.out;
  ASSERT_FALSE(run.after_signal.empty()) << "status " << run.exit_status << "\n" << run.out;
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> frames;
  for (const stand_in_board::frame &f : run.after_signal) {
    frames.push_back(std::to_string(f.cmd) + " " + std::to_string(f.val1) + " " + std::to_string(f.val2));
  }
  // Nothing but the stop and the outputs off, in that order.
  EXPECT_EQ(frames, (std::vector<std::string>{"1 0 0", "8 0 0", "9 0 0", "13 0 0"}));
  EXPECT_LE(run.to_stop_frame.count(), kGenerousBound.count());
  const std::string last = GetParam() == SIGTERM ? "patrol ended: SIGTERM\n" : "patrol ended: SIGINT\n";
  ASSERT_GE(run.out.size(), last.size());
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  std::printf("stop frame %lld ms after the signal\n", static_cast<long long>(run.to_stop_frame.count()));
}

}  // namespace
