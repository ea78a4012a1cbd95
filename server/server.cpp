#include "server/server.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr char data_file[] = "info_number.data";

bool name_byte(std::uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' ||
         b == '_' || b == '-';
}

// A user or host name. A leading '-' would make scp read it as an option.
bool plain_name(std::string_view s) {
  if (s.empty() || s.front() == '-') {
    return false;
  }
  for (const char c : s) {
    if (!name_byte(static_cast<std::uint8_t>(c))) {
      return false;
    }
  }
  return true;
}

// An IPv6 address in brackets, as scp takes it before the ':' of the path.
bool bracketed_ipv6(std::string_view s) {
  if (s.size() < 4 || s.front() != '[' || s.back() != ']') {
    return false;
  }
  const std::string inner(s.substr(1, s.size() - 2));
  in6_addr address{};
  return inet_pton(AF_INET6, inner.c_str(), &address) == 1;
}

bool destination_accepted(std::string_view dest) {
  const std::size_t at = dest.find('@');
  if (at == std::string_view::npos) {
    return false;
  }
  const std::string_view host = dest.substr(at + 1);
  return plain_name(dest.substr(0, at)) && (plain_name(host) || bracketed_ipv6(host));
}

// The status a shell gives when it cannot start a command it was asked to
// run: 127 when there is none of that name, 126 when it cannot be executed;
// -1 when no process could be made, as system() gives when it has no shell.
int spawn_failure_status(int error) {
  if (error == ENOENT || error == ENOTDIR) {
    return 127 << 8;
  }
  if (error == EAGAIN || error == ENOMEM) {
    return -1;
  }
  return 126 << 8;
}

// Runs scp with argv and waits for it, with the signal handling of system():
// the caller ignores SIGINT and SIGQUIT and holds SIGCHLD while scp runs, so
// that a Ctrl-C at scp's password prompt ends scp, not the caller, and no
// SIGCHLD handler of the caller reaps scp first.
int run_and_wait(char *const argv[]) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  sigset_t chld;
  sigset_t old_mask;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old_mask);

  // scp starts with the caller's mask and with SIGINT and SIGQUIT back to
  // their defaults, unless the caller ignored them already.
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_int.sa_handler != SIG_IGN) {
    sigaddset(&defaults, SIGINT);
  }
  if (old_quit.sa_handler != SIG_IGN) {
    sigaddset(&defaults, SIGQUIT);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &old_mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);

  int status = -1;
  if (error != 0) {
    status = spawn_failure_status(error);
  } else {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
  }

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  return status;
}

}  // namespace

int server_info_number(int number) {
  std::FILE *file = std::fopen(data_file, "w");
  if (file == nullptr) {
    return -1;
  }
  std::fprintf(file, "%d\n", number);
  std::fclose(file);

  const char *dest = std::getenv("INFO_UPLOAD_DEST");
  if (dest == nullptr || !destination_accepted(dest)) {
    return -1;
  }

  // scp is run directly, not through a shell, with "--" so that nothing
  // after it is read as an option. It never prompts (a login must work with
  // a key), and gives up on a destination that does not answer: the connect
  // and the handshake after 10 s, a connection that stalls after them once
  // three checks 10 s apart went unanswered.
  std::vector<std::string> words = {"scp", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10",
                                    "-o", "ServerAliveInterval=10", "-o", "ServerAliveCountMax=3",
                                    "--", data_file, std::string(dest) + ":./info/"};
  std::vector<char *> argv;
  for (std::string &w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  return run_and_wait(argv.data());
}
