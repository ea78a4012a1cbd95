#ifndef ROBOT_PLATFORM_SIM_START_H
#define ROBOT_PLATFORM_SIM_START_H

#include <string>

namespace sim::detail {
// Reads the scenario and trace files named by ROBOT_SIM_SCENARIO and
// ROBOT_SIM_TRACE, once per process. Every call of the seam begins with it.
void ensure_started();
// Said once, before main, by the programs built for the sim (not by the
// tests): a run that nothing ends then ends after the default time, and
// every end of the run says how to run it again.
void this_is_a_program();

// In a program, once, at its end (the scenario's end, a deadlock, or the
// program's own exit): a line on standard error that runs the same run
// again when pasted in the same working directory (the settings that chose
// it and the program), with the schedule's digest to tell it by.
void say_how_to_run_again();

// Reads the map at path (as a scenario's map line names it, whole) and keeps
// it: a map line naming the same path later in this process, or in a child
// forked after, takes the kept copy instead of reading the file. For a tool
// that runs many patrols from one parent. A map that does not read is not
// kept (the scenario's line then says what is wrong with it).
void keep_map(const std::string &path);
}  // namespace sim::detail

#endif
