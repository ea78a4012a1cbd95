// Time, sleeps, outside programs and the signal wait on Linux: the C
// library's own, after the recorder's layer (backend.h).
#include <cstdint>
#include <ctime>

#include "platform/outside_run.h"
#include "platform/seam/backend.h"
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

int __real_usleep(useconds_t us);
int __real_system(const char *command);
int __real_sigwait(const sigset_t *set, int *sig);

int robot_backend_usleep(useconds_t us) { return __real_usleep(us); }
int robot_backend_system(const char *command) { return __real_system(command); }
int robot_backend_sigwait(const sigset_t *set, int *sig) { return __real_sigwait(set, sig); }

}  // extern "C"
