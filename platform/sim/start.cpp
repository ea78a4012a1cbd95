// Start-up of the simulated robot: reset, and the scenario and trace files
// named by the environment, read once at the first call of the seam.
#include <cstdio>
#include <cstdlib>

#include "platform/sim/board.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"

namespace sim {

namespace detail {
void reset_clock();
}

void reset() {
  detail::reset_clock();
  board::reset();
  rangers::reset();
  pins::reset();
}

namespace detail {

void ensure_started() {
  static bool started = false;
  if (started) {
    return;
  }
  started = true;
  if (const char *trace_path = std::getenv("ROBOT_SIM_TRACE")) {
    set_trace_file(trace_path);
  }
  if (const char *scenario = std::getenv("ROBOT_SIM_SCENARIO")) {
    const std::string error = load_scenario(scenario);
    if (!error.empty()) {
      // A test tool's own complaint: the robot's programs never write here.
      std::fprintf(stderr, "sim: %s\n", error.c_str());
      std::exit(2);
    }
    advance_us(0);  // what is scheduled for time 0 holds from the start
  }
}

}  // namespace detail
}  // namespace sim
