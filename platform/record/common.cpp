// What the recorder and the replay share: how threads are numbered, the
// program's name, and writing a buffer out whole.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/record/record.h"

// Defined in every program by the build (see cmake/robot.cmake); tests have
// none and are named by their executable.
extern "C" const char *robot_program_name() __attribute__((weak));

namespace robot_record {
namespace {

constexpr int kFirstMade = 2;
constexpr int kFirstOwn = 101;
constexpr std::size_t kSlots = 8;

thread_local int number = 0;
std::atomic<int> next_made{kFirstMade};
std::atomic<int> next_own{kFirstOwn};

struct slot {
  thread_fn fn = nullptr;
  int number = 0;
  bool busy = false;
};
std::mutex slots_mutex;
std::array<slot, kSlots> slots;

template <std::size_t I>
void *start_in_slot(void *arg) {
  thread_fn fn = nullptr;
  {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    fn = slots[I].fn;
    number = slots[I].number;
    slots[I].busy = false;
  }
  return fn(arg);
}

template <std::size_t... I>
constexpr std::array<thread_fn, kSlots> starters(std::index_sequence<I...>) {
  return {start_in_slot<I>...};
}
constexpr std::array<thread_fn, kSlots> kStarters = starters(std::make_index_sequence<kSlots>{});

}  // namespace

int thread_number() {
  if (number == 0) {
    const bool main_thread = syscall(SYS_gettid) == getpid();
    number = main_thread ? 1 : next_own++;
  }
  return number;
}

thread_fn numbered_start(thread_fn fn, int *made) {
  const std::lock_guard<std::mutex> lock(slots_mutex);
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!slots[i].busy) {
      *made = next_made++;
      slots[i] = {fn, *made, true};
      return kStarters[i];
    }
  }
  *made = next_made++;  // more threads starting at once than slots: unnumbered
  return fn;
}

std::string program_name() {
  if (robot_program_name != nullptr) {
    return robot_program_name();
  }
  std::string name = program_invocation_short_name;
  for (const char *suffix : {"_sim", "_replay"}) {
    const std::size_t n = std::strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
      name.resize(name.size() - n);
    }
  }
  return name;
}

void write_all(int fd, const char *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace robot_record
