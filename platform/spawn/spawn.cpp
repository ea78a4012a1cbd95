#include "platform/spawn/spawn.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <ctime>
#include <initializer_list>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace platform_spawn {
namespace {

constexpr int kNotFoundStatus = 127 << 8;  // what a shell gives for a missing program
// The wait looks for the program's end after 1 ms, then ever less often, up
// to every 10 ms: a notice of a tenth of a second costs a few looks, and a
// script that hangs costs a hundred a second.
constexpr long kFirstLookNs = 1000000;
constexpr long kMostLookNs = 10000000;

// SIGINT and SIGQUIT are ignored while the program runs, so that a Ctrl-C
// meant for it does not also end its caller; SIGCHLD is held, so that
// nothing else reaps it first. Both as system() has them.
struct held_signals {
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigset_t old_mask{};

  held_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &old_mask);
  }
  ~held_signals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  held_signals(const held_signals &) = delete;
  held_signals &operator=(const held_signals &) = delete;
};

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Real time, whatever the program's build does with usleep: the program
// waited for runs in real time, in the simulated robot too.
void sleep_ns(long ns) {
  timespec step{0, ns};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &step, &step) == EINTR) {
  }
}

// Waits for pid to end, at most deadline_ms from started_ns; then kills its
// process group and reaps it.
int wait_until_deadline(pid_t pid, std::int64_t started_ns, unsigned deadline_ms) {
  const std::int64_t deadline_ns = started_ns + static_cast<std::int64_t>(deadline_ms) * 1000000;
  long look_ns = kFirstLookNs;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return status;
    }
    if (done < 0 && errno != EINTR) {
      return -1;
    }
    const std::int64_t left_ns = deadline_ns - monotonic_ns();
    if (left_ns <= 0) {
      break;
    }
    sleep_ns(static_cast<long>(std::min<std::int64_t>(look_ns, left_ns)));
    look_ns = std::min(look_ns * 2, kMostLookNs);
  }
  // Not yet reaped, so its process group still exists: the program and
  // whatever it started go together.
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

}  // namespace

int spawn_and_wait(const char *const argv[], unsigned deadline_ms) {
  if (argv == nullptr || argv[0] == nullptr) {
    return -1;
  }
  const held_signals held;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    return -1;
  }
  // The program starts as from a fresh shell: signals at their defaults and
  // none blocked (the caller may block some for a thread of its own).
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGPIPE}) {
    sigaddset(&defaults, sig);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // A process group of its own, so that at the deadline the program and
  // whatever it started can be killed together.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const std::int64_t started_ns = monotonic_ns();
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char *const *>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (started != 0) {
    return started == EAGAIN || started == ENOMEM ? -1 : kNotFoundStatus;
  }
  return wait_until_deadline(pid, started_ns, deadline_ms);
}

}  // namespace platform_spawn
