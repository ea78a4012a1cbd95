#include "programs/patrol/notice.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>

#include "platform/outside_run.h"

namespace {

constexpr int kNotStartedExit = 127;  // outside_run's status for a program it could not start

std::atomic<int> ended_well{0};
std::atomic<int> failed{0};
std::atomic<int> not_run{0};

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

}  // namespace

void post_patrol_notice(const std::string &text) {
  const char *const argv[] = {"python", "../slackbot/slack_txt_patrol.py", text.c_str(), nullptr};
  const int status = outside_run(argv);
  if (status == 0) {
    ++ended_well;
    return;
  }
  // The script says itself why it posted nothing; what it could not say is
  // said here: that it never ran (a text too long for an argument, no
  // python), or that it was stopped.
  if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == kNotStartedExit)) {
    ++not_run;
    std::printf("patrol: notice not sent: the notice script could not be run (%s): %s\n",
                status == -1 ? "no process could be made" : "status 127", first_line(text).c_str());
  } else if (WIFSIGNALED(status)) {
    ++failed;
    if (WTERMSIG(status) == SIGKILL) {
      std::printf("patrol: notice not sent: the notice script was stopped (killed, at its deadline of %u s or "
                  "from outside): %s\n",
                  OUTSIDE_RUN_DEADLINE_MS / 1000, first_line(text).c_str());
    } else {
      std::printf("patrol: notice not sent: the notice script ended by signal %d: %s\n", WTERMSIG(status),
                  first_line(text).c_str());
    }
  } else {
    ++failed;
  }
}

std::string notices_line() {
  char text[96];
  std::snprintf(text, sizeof text, "notices: %d ended well, %d failed, %d could not be run", ended_well.load(),
                failed.load(), not_run.load());
  return text;
}
