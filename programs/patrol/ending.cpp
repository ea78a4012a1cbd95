#include "programs/patrol/ending.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "platform/wiring.h"
#include "programs/patrol/locks.h"

namespace {

constexpr int kOverNotice = 1;

std::atomic<bool> link_open{false};

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Not a thread of the robot's (it never runs until a signal comes), so it
// is a plain POSIX thread, not one of piThreadCreate's.
void *wait_for_stop_signal(void *) {
  const sigset_t set = stop_signals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  end_patrol(sig == SIGTERM ? "SIGTERM" : "SIGINT");
}

}  // namespace

// The watch loop posts the over notice (slack_txt(1)) and then sets
// quit_flag; for the quit input it sets quit_flag and then clears the flags
// with flag_init. The patrol's link wraps both, so that the patrol ends at
// that very moment, on the watch loop's thread, and says which it was.
int real_slack_txt(int kind) asm("__real__Z9slack_txti");
void real_flag_init() asm("__real__Z9flag_initv");
int wrapped_slack_txt(int kind) asm("__wrap__Z9slack_txti");
void wrapped_flag_init() asm("__wrap__Z9flag_initv");

int wrapped_slack_txt(int kind) {
  const int result = real_slack_txt(kind);
  if (kind == kOverNotice) {
    end_patrol("the over condition (sensor channel 6 below 400)");
  }
  return result;
}

void wrapped_flag_init() {
  real_flag_init();
  end_patrol("the quit input (the left presence input)");
}

void watch_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, wait_for_stop_signal, nullptr) == 0) {
    pthread_detach(watcher);
  }
}

void note_link_open() { link_open = true; }

void end_patrol(const std::string &why) {
  // The first caller to take the link ends the patrol and never lets it go;
  // a later caller waits here until the process has ended. (A flag tested
  // before the lock let a later caller take the link ahead of the first
  // one, since a POSIX mutex is not handed to the thread waiting for it,
  // and each then waited for the other for ever.)
  piLock(kLinkLock);
  if (link_open) {
    stop_robot_for_good();
  }
  // Standard output stays this thread's to the end, so that the line that
  // says why is the last one, whatever the other threads are about.
  flockfile(stdout);
  std::printf("patrol ended: %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(0);
}
