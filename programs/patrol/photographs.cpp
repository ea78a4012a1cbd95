#include "programs/patrol/photographs.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "programs/patrol/notice.h"
#include "programs/patrol/real_calls.h"

namespace {

// The file the photograph module's command writes.
constexpr const char *kPicture = "./img/test1.jpg";

std::atomic<int> asked{0};
std::atomic<int> taken{0};
std::atomic<bool> last_written{false};
// The first failure's reason, under its own mutex.
std::mutex failure_mutex;
std::string first_failure;

std::string status_text(int status) {
  char text[64];
  if (status == -1) {
    return "the photograph command could not be run";
  }
  if (WIFSIGNALED(status)) {
    std::snprintf(text, sizeof text, "the photograph command ended by signal %d", WTERMSIG(status));
  } else {
    std::snprintf(text, sizeof text, "the photograph command ended with status %d", WEXITSTATUS(status));
  }
  return text;
}

// Why the photograph was not taken, or "" when it was.
std::string failure_of(int status) {
  if (status != 0) {
    return status_text(status);
  }
  struct stat st {};
  if (stat(kPicture, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::string("the photograph command wrote no file ") + kPicture;
  }
  if (st.st_size == 0) {
    return std::string("the photograph command left ") + kPicture + " empty";
  }
  return "";
}

}  // namespace

int checked_photograph() {
  ++asked;
  unlink(kPicture);
  const int status = real_photograph();
  const std::string failure = failure_of(status);
  last_written = failure.empty();
  if (failure.empty()) {
    ++taken;
    return status;
  }
  std::printf("patrol: photograph not taken: %s\n", failure.c_str());
  bool first = false;
  {
    const std::lock_guard<std::mutex> lock(failure_mutex);
    if (first_failure.empty()) {
      first_failure = failure;
      first = true;
    }
  }
  if (first) {
    post_patrol_notice("Patrol: the camera failed (" + failure +
                       "); the patrol goes on, and its report counts the photographs taken");
  }
  return status;
}

bool photograph_written() { return last_written.load(); }

std::string photographs_line() {
  std::string line = "photographs: " + std::to_string(taken.load()) + " of " + std::to_string(asked.load()) + " taken";
  const std::lock_guard<std::mutex> lock(failure_mutex);
  if (!first_failure.empty()) {
    line += "; the camera failed: " + first_failure;
  }
  return line;
}
