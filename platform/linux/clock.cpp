// Time and outside programs of the seam on Linux.
#include <cstdint>
#include <ctime>

#include "platform/outside_run.h"
#include "platform/spawn/spawn.h"
#include "platform/wiring.h"

namespace {

std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

extern "C" {

unsigned int millis(void) {
  static const std::int64_t start = monotonic_ms();  // the first call, once for every thread
  return static_cast<unsigned int>(monotonic_ms() - start);
}

int outside_run(const char *const argv[]) { return platform_spawn::spawn_and_wait(argv); }

}  // extern "C"
