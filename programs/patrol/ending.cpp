#include "programs/patrol/ending.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "behaviour/flag.h"
#include "platform/wiring.h"
#include "programs/patrol/locks.h"

namespace {

enum cause { kNoCause, kOver, kQuitInput };

std::atomic<int> first_cause{kNoCause};
std::atomic<bool> link_open{false};
std::atomic<bool> ending{false};

void note_cause(int c) {
  int none = kNoCause;
  first_cause.compare_exchange_strong(none, c);
}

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

// The watch loop posts the over notice (slack_txt(1)) before it sets
// quit_flag, and clears the flags with flag_init after it sets quit_flag for
// the quit input: the patrol's link wraps both to learn which it was.
int real_slack_txt(int kind) asm("__real__Z9slack_txti");
void real_flag_init() asm("__real__Z9flag_initv");
int wrapped_slack_txt(int kind) asm("__wrap__Z9slack_txti");
void wrapped_flag_init() asm("__wrap__Z9flag_initv");

int wrapped_slack_txt(int kind) {
  if (kind == 1) {
    note_cause(kOver);
  }
  return real_slack_txt(kind);
}

void wrapped_flag_init() {
  note_cause(kQuitInput);
  real_flag_init();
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

std::string quit_cause() {
  switch (first_cause.load()) {
    case kOver: return "the over condition (sensor channel 6 below 400)";
    case kQuitInput: return "the quit input (the left presence input)";
    default: break;
  }
  return run_way == 0 ? "the course is complete" : "quit_flag was set";
}

void end_patrol(const std::string &why) {
  if (ending.exchange(true)) {
    // Another thread ends the patrol; the link is, or soon will be, its for good.
    piLock(kLinkLock);
    for (;;) {
      piLock(kLinkLock);
    }
  }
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
