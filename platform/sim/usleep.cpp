// Sleeps advance the simulated clock instead of the wall clock: programs and
// tests of the sim are linked with -Wl,--wrap=usleep.
#include <unistd.h>

#include "platform/record/record.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"

extern "C" int __wrap_usleep(useconds_t us) {
  sim::detail::ensure_started();
  if (robot_record::on()) robot_record::note("usleep", nlohmann::json::array({us}));
  sim::advance_us(static_cast<std::int64_t>(us));
  return 0;
}
