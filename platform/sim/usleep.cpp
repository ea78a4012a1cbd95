// Sleeps advance the simulated clock instead of the wall clock: every
// program and test is linked with -Wl,--wrap=usleep, and the recorder's layer
// hands each sleep here.
#include "platform/seam/backend.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"

extern "C" int robot_backend_usleep(useconds_t us) {
  sim::detail::ensure_started();
  sim::sleep_for_us(static_cast<std::int64_t>(us));
  return 0;
}

// A signal wait is the C library's: a thread that waits for a signal is not
// one the scheduler runs until it has one.
extern "C" int __real_sigwait(const sigset_t *set, int *sig);
extern "C" int robot_backend_sigwait(const sigset_t *set, int *sig) { return __real_sigwait(set, sig); }
