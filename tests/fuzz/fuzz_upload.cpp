// Fuzzes the upload's destination check through server_info_number
// (server/server.cpp). posix_spawnp and waitpid are replaced at the link
// (-Wl,--wrap): the stand-ins record what would run and run nothing.
//
// Input: four bytes, the number (high byte first); one byte that says how
// the stand-ins answer (see answer below); then INFO_UPLOAD_DEST, cut at a
// NUL as the environment would. Fewer than five bytes: no INFO_UPLOAD_DEST.
// Each call runs in a scratch folder on a tmpfs, the working directory only
// for the call's time, so that paths given to libFuzzer stay as they were.
//
// Checked: info_number.data holds the number as "%d\n", already when scp
// would start; scp is started exactly when the destination has the form
// docs/reference/info-upload.md gives (user@host, each of letters, digits,
// '.', '_' and '-', not beginning with '-', or the host an IPv6 address in
// brackets, read here with inet_pton), and then as exactly
// "scp -o BatchMode=yes -o ConnectTimeout=10
// -o ServerAliveInterval=10 -o ServerAliveCountMax=3 -- info_number.data
// DEST:./info/",
// with the caller's environment, with SIGINT and SIGQUIT ignored and SIGCHLD
// held in the caller while it runs, and all three as they were afterwards;
// the result is -1 when nothing was started, else the wait status as a
// shell gives it (127 << 8 when there is no scp, 126 << 8 when it cannot
// run, -1 when no process could be made or the wait failed).
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/server.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/scratch.h"

extern char **environ;

namespace {

constexpr pid_t kScpPid = 4242;
constexpr char kDataFile[] = "info_number.data";

std::string folder;
int folder_fd = -1;
int home_fd = -1;

// How the stand-ins answer, from the input's fifth byte: bits 0-2 the case,
// bits 3-7 its detail.
struct answer {
  enum kind { exits, interrupted_wait, failed_wait, spawn_error, killed } k = exits;
  int detail = 0;
  int spawn_errno() const {
    static const int kErrors[] = {ENOENT, ENOTDIR, EACCES, EAGAIN, ENOMEM, EPERM};
    return kErrors[detail % 6];
  }
};

answer this_answer;
int this_number = 0;
std::string this_dest;
// What the stand-ins saw.
bool spawned = false;
int waits = 0;
struct sigaction int_before {};
struct sigaction quit_before {};
sigset_t mask_before;

std::string read_data_file() {
  std::FILE *f = std::fopen(kDataFile, "rb");
  if (f == nullptr) {
    return "(no file)";
  }
  std::string text;
  char buf[64];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, got);
  }
  std::fclose(f);
  return text;
}

std::string number_text(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d\n", n);
  return buf;
}

// --- The destination's form, as docs/reference/info-upload.md states it ---

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool plain_name(const std::string &s) {
  if (s.empty() || s[0] == '-') {
    return false;
  }
  for (const char c : s) {
    if (!name_char(c)) {
      return false;
    }
  }
  return true;
}

bool bracketed(const std::string &s) { return s.size() >= 2 && s.front() == '[' && s.back() == ']'; }

bool ipv6_in_brackets(const std::string &s) {
  if (!bracketed(s)) {
    return false;
  }
  in6_addr addr{};
  return inet_pton(AF_INET6, s.substr(1, s.size() - 2).c_str(), &addr) == 1;
}

struct form {
  bool user_ok = false;
  std::string host;
};

form split(const std::string &dest) {
  const std::size_t at = dest.find('@');
  if (at == std::string::npos) {
    return {};
  }
  return {plain_name(dest.substr(0, at)), dest.substr(at + 1)};
}

bool readme_form(const std::string &dest) {
  const form f = split(dest);
  return f.user_ok && (plain_name(f.host) || ipv6_in_brackets(f.host));
}

bool ignored(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

}  // namespace

extern "C" int __wrap_posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                                   const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
  check(!spawned, "scp started twice in one call");
  spawned = true;
  check(pid != nullptr && file != nullptr && argv != nullptr, "posix_spawnp without a pid, a file or arguments");
  check(std::strcmp(file, "scp") == 0, std::string("the program started is ") + file + ", not scp");
  const std::vector<std::string> expected = {"scp",
                                             "-o",
                                             "BatchMode=yes",
                                             "-o",
                                             "ConnectTimeout=10",
                                             "-o",
                                             "ServerAliveInterval=10",
                                             "-o",
                                             "ServerAliveCountMax=3",
                                             "--",
                                             kDataFile,
                                             this_dest + ":./info/"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    check(argv[i] != nullptr && expected[i] == argv[i],
          "scp's argument " + std::to_string(i) + " is not " + expected[i]);
  }
  check(argv[expected.size()] == nullptr, "scp has more arguments than expected");
  check(actions == nullptr, "scp's descriptors were changed");
  check(envp == environ, "scp does not get the caller's environment");
  check(read_data_file() == number_text(this_number), "scp would start before the file holds the number");

  check(ignored(SIGINT) && ignored(SIGQUIT), "the caller does not ignore SIGINT and SIGQUIT while scp runs");
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  check(sigismember(&mask, SIGCHLD) == 1, "the caller does not hold SIGCHLD while scp runs");

  check(attr != nullptr, "scp starts without attributes");
  short flags = 0;
  posix_spawnattr_getflags(attr, &flags);
  check((flags & POSIX_SPAWN_SETSIGDEF) != 0 && (flags & POSIX_SPAWN_SETSIGMASK) != 0,
        "scp's signal defaults or mask are not set");
  sigset_t defaults;
  posix_spawnattr_getsigdefault(attr, &defaults);
  check(sigismember(&defaults, SIGINT) == (int_before.sa_handler != SIG_IGN ? 1 : 0) &&
            sigismember(&defaults, SIGQUIT) == (quit_before.sa_handler != SIG_IGN ? 1 : 0),
        "scp does not get SIGINT and SIGQUIT back to their defaults, unless the caller ignored them");
  sigset_t scp_mask;
  posix_spawnattr_getsigmask(attr, &scp_mask);
  for (int sig = 1; sig < 32; ++sig) {
    check(sigismember(&scp_mask, sig) == sigismember(&mask_before, sig), "scp does not start with the caller's mask");
  }

  if (this_answer.k == answer::spawn_error) {
    return this_answer.spawn_errno();
  }
  *pid = kScpPid;
  return 0;
}

extern "C" pid_t __wrap_waitpid(pid_t pid, int *status, int options) {
  check(spawned, "waitpid without scp started");
  check(pid == kScpPid && status != nullptr && options == 0, "waitpid is not for scp, or not a plain wait");
  ++waits;
  check(waits <= 8, "waitpid called again and again");
  switch (this_answer.k) {
    case answer::exits:
      *status = (this_answer.detail & 0xFF) << 8;
      return pid;
    case answer::killed:
      *status = 1 + this_answer.detail % 31;
      return pid;
    case answer::interrupted_wait:
      if (waits <= 1 + this_answer.detail % 4) {
        errno = EINTR;
        return -1;
      }
      *status = 3 << 8;
      return pid;
    case answer::failed_wait:
      errno = ECHILD;
      return -1;
    case answer::spawn_error:
      break;
  }
  broken("waitpid after a failed start");
}

namespace {

// The result the call must give, when scp was started.
int expected_status() {
  switch (this_answer.k) {
    case answer::exits:
      return (this_answer.detail & 0xFF) << 8;
    case answer::killed:
      return 1 + this_answer.detail % 31;
    case answer::interrupted_wait:
      return 3 << 8;
    case answer::failed_wait:
      return -1;
    case answer::spawn_error: {
      const int e = this_answer.spawn_errno();
      return e == ENOENT || e == ENOTDIR ? 127 << 8 : e == EAGAIN || e == ENOMEM ? -1 : 126 << 8;
    }
  }
  return -2;
}

void remove_folder() {
  if (folder_fd >= 0) {
    unlinkat(folder_fd, kDataFile, 0);
  }
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = make_scratch_folder("robot-fuzz-upload");
  folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  home_fd = open(".", O_RDONLY | O_DIRECTORY);
  if (folder_fd < 0 || home_fd < 0) {
    std::perror("fuzz_upload: folders");
    std::exit(1);
  }
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    n = n << 8 | (i < size ? data[i] : 0);
  }
  this_number = static_cast<int>(n);
  const std::uint8_t how = size > 4 ? data[4] : 0;
  this_answer.k = static_cast<answer::kind>((how & 7) % 5);
  this_answer.detail = how >> 3;
  const bool has_dest = size >= 5;
  this_dest.clear();
  if (has_dest) {
    const char *text = reinterpret_cast<const char *>(data + 5);
    this_dest.assign(text, strnlen(text, size - 5));
    setenv("INFO_UPLOAD_DEST", this_dest.c_str(), 1);
  } else {
    unsetenv("INFO_UPLOAD_DEST");
  }

  spawned = false;
  waits = 0;
  sigaction(SIGINT, nullptr, &int_before);
  sigaction(SIGQUIT, nullptr, &quit_before);
  sigprocmask(SIG_BLOCK, nullptr, &mask_before);

  if (fchdir(folder_fd) != 0) {
    broken("cannot enter the scratch folder");
  }
  unlink(kDataFile);
  const int result = server_info_number(this_number);
  const std::string written = read_data_file();
  if (fchdir(home_fd) != 0) {
    broken("cannot leave the scratch folder");
  }

  check(written == number_text(this_number), "info_number.data holds \"" + written + "\", not the number");
  struct sigaction int_after {};
  struct sigaction quit_after {};
  sigset_t mask_after;
  sigaction(SIGINT, nullptr, &int_after);
  sigaction(SIGQUIT, nullptr, &quit_after);
  sigprocmask(SIG_BLOCK, nullptr, &mask_after);
  check(int_after.sa_handler == int_before.sa_handler && quit_after.sa_handler == quit_before.sa_handler,
        "SIGINT or SIGQUIT is not back as it was");
  for (int sig = 1; sig < 32; ++sig) {
    check(sigismember(&mask_after, sig) == sigismember(&mask_before, sig), "the signal mask is not back as it was");
  }

  const bool readme = has_dest && readme_form(this_dest);
  const std::string shown = "\"" + this_dest + "\"";
  if (readme) {
    check(spawned, "scp not started for a destination of the README's form: " + shown);
  }
  check(!spawned || readme, "scp started for a destination not of the README's form: " + shown);
  if (!spawned) {
    check(result == -1, "nothing started, yet the result is " + std::to_string(result));
  } else {
    check(result == expected_status(),
          "the result is " + std::to_string(result) + ", not the status " + std::to_string(expected_status()));
  }
  return 0;
}
