#ifndef ROBOT_PLATFORM_SIM_START_H
#define ROBOT_PLATFORM_SIM_START_H

namespace sim::detail {
// Reads the scenario and trace files named by ROBOT_SIM_SCENARIO and
// ROBOT_SIM_TRACE, once per process. Every call of the seam begins with it.
void ensure_started();
}  // namespace sim::detail

#endif
