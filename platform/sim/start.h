#ifndef ROBOT_PLATFORM_SIM_START_H
#define ROBOT_PLATFORM_SIM_START_H

namespace sim::detail {
// Reads the scenario and trace files named by ROBOT_SIM_SCENARIO and
// ROBOT_SIM_TRACE, once per process. Every call of the seam begins with it.
void ensure_started();
// Said once, before main, by the programs built for the sim (not by the
// tests): a run that nothing ends then ends after the default time.
void this_is_a_program();
}  // namespace sim::detail

#endif
