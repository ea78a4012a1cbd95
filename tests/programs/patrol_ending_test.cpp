// The patrol's end on the robot's own locks (the linux backend), where a
// lock let go is not handed to the thread waiting for it: two threads that
// end the patrol at once must end it once, with the robot stopped, and not
// wait for each other for ever.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/wiring.h"
#include "programs/patrol/board_watch.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/locks.h"
#include "programs/patrol/notice.h"
#include "programs/patrol/photographs.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/report.h"
#include "tests/support/console_capture.h"

// What the ending calls of the rest of the patrol, standing in here.
void stop_robot_for_good() {
  piLock(kLinkLock);
  std::printf("stop frames sent\n");
}
bool link_is_lost() { return false; }
void note_failsafe_event(const std::string &) {}
std::vector<std::string> report_lines(const std::string &) { return {}; }
std::string report_notice(const std::vector<std::string> &) { return ""; }
void post_patrol_notice(const std::string &) {}
int real_photograph() { return 0; }
int checked_photograph() { return 0; }
bool photograph_written() { return true; }
int real_slack_img() { return 0; }

namespace {

void *end_first(void *) { end_patrol(patrol_end::quit_input, "the first"); }

// In a child: a thread holds the link (an exchange in progress) while the
// other starts to end the patrol and waits for it; then it lets the link go
// and ends the patrol too. Returns the child's status and output.
std::pair<int, std::string> two_endings_at_once() {
  int out[2];
  if (pipe(out) != 0) {
    return {-1, "no pipe"};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    alarm(10);  // a hang ends the child by SIGALRM
    note_link_open();
    piLock(kLinkLock);
    if (piThreadCreate(end_first) != 0) {
      _exit(3);
    }
    usleep(50000);  // time for the first to wait for the link
    piUnlock(kLinkLock);
    end_patrol(patrol_end::quit_input, "the second");
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

TEST(PatrolEnding, TwoThreadsEndingAtOnceStopTheRobotOnceAndEnd) {
  for (int round = 0; round < 5; ++round) {
    const auto [status, out] = two_endings_at_once();
    ASSERT_EQ(status, 0) << "round " << round << " (142: it hung until the alarm)\n" << out;
    const std::vector<std::string> lines = split_lines(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0], "stop frames sent");
    EXPECT_TRUE(lines[1] == "patrol ended: the first" || lines[1] == "patrol ended: the second") << lines[1];
  }
}

}  // namespace
