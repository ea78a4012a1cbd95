#include "platform/spawn/spawn.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace platform_spawn {
namespace {

constexpr int kNotFoundStatus = 127 << 8;  // what a shell gives for a missing program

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

}  // namespace

int spawn_and_wait(const char *const argv[]) {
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], nullptr, &attr, const_cast<char *const *>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (started != 0) {
    return started == EAGAIN || started == ENOMEM ? -1 : kNotFoundStatus;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

}  // namespace platform_spawn
