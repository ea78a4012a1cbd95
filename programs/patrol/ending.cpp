#include "programs/patrol/ending.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

#include "platform/wiring.h"
#include "programs/patrol/board_watch.h"
#include "programs/patrol/locks.h"
#include "programs/patrol/notice.h"
#include "programs/patrol/photographs.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/report.h"

namespace {

// A thread stopped for the end sleeps in steps of this, until the process
// ends (a sleep, so that the sim's clock and the other threads go on).
constexpr useconds_t kStoppedSleepUs = 1000000;

struct end_kind {
  patrol_end end;
  bool failsafe;    // status kFailsafeStatus, a console line and a notice of its own
  bool photograph;  // a photograph goes with the notice: what the robot faced
};

// Every end, in the order of the enumeration.
constexpr end_kind kEnds[] = {
    {patrol_end::course_complete, false, false}, {patrol_end::over_condition, false, false},
    {patrol_end::quit_input, false, false},      {patrol_end::stop_signal, false, false},
    {patrol_end::battery_low, true, false},      {patrol_end::board_silent, true, false},
    {patrol_end::board_gone, true, false},       {patrol_end::ranger_failed, true, false},
    {patrol_end::stuck, true, true},             {patrol_end::presence_held, true, true},
    {patrol_end::time_limit, true, false},       {patrol_end::no_watch_loop, true, false},
};

const end_kind &kind_of(patrol_end end) { return kEnds[static_cast<int>(end)]; }

std::atomic<bool> link_open{false};
std::atomic<bool> ending{false};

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
  end_patrol(patrol_end::stop_signal, sig == SIGTERM ? "SIGTERM" : "SIGINT");
}

// The end's own notices, after the robot is stopped. The battery's and the
// over condition's notices went out already, through their own scripts.
void send_failsafe_notice(const end_kind &kind, const std::string &why) {
  if (kind.photograph) {
    checked_photograph();
    if (photograph_written()) {
      real_slack_img();
    }
  }
  post_patrol_notice("Patrol stopped by a failsafe: " + why);
}

}  // namespace

int end_status(patrol_end end) { return kind_of(end).failsafe ? kFailsafeStatus : 0; }
bool is_failsafe_end(patrol_end end) { return kind_of(end).failsafe; }

void watch_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t watcher;
  if (pthread_create(&watcher, nullptr, wait_for_stop_signal, nullptr) == 0) {
    pthread_detach(watcher);
  }
}

void note_link_open() { link_open = true; }

bool patrol_is_ending() { return ending.load(); }

void stop_for_the_end() {
  // What this thread holds goes to the thread that ends the patrol; letting
  // go of a lock it does not hold does nothing.
  piUnlock(kLinkLock);
  piUnlock(kBusLock);
  for (;;) {
    usleep(kStoppedSleepUs);
  }
}

void end_patrol(patrol_end end, const std::string &why) {
  // The first caller ends the patrol; any later one stops here. The flag is
  // set before anything is let go, so that a thread taking the link after
  // that finds it and stops too: the link comes to this thread whichever
  // thread held it.
  if (ending.exchange(true)) {
    stop_for_the_end();
  }
  piUnlock(kBusLock);
  const end_kind &kind = kind_of(end);
  const bool board_hears = link_open && !link_is_lost();
  // The link stays this thread's to the end: nothing else goes out on it.
  piLock(kLinkLock);
  if (board_hears) {
    stop_robot_for_good();
  }
  if (kind.failsafe) {
    std::printf("patrol: failsafe: %s\n", why.c_str());
    note_failsafe_event(why);
  }
  if (kind.failsafe) {
    send_failsafe_notice(kind, why);
  }
  const std::vector<std::string> report = report_lines(why);
  post_patrol_notice(report_notice(report));
  // Standard output stays this thread's to the end, so that the report and
  // the line that says why are the last ones, whatever the other threads
  // are about.
  flockfile(stdout);
  for (const std::string &line : report) {
    std::printf("patrol report: %s\n", line.c_str());
  }
  std::printf("patrol ended: %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(end_status(end));
}
