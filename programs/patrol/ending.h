// How a patrol ends: the course complete, the over condition, the quit
// input, a low battery, or a stop from outside (SIGTERM, SIGINT). Whatever
// the cause, the robot is stopped and its outputs switched off, one line
// says why, and the program ends with status 0. The over condition and the
// quit input end it from the watch loop's thread the moment it sees them
// (see ending.cpp); the end of the course from the behaviours' thread.
#ifndef ROBOT_PROGRAMS_PATROL_ENDING_H
#define ROBOT_PROGRAMS_PATROL_ENDING_H

#include <string>

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread it
// makes from then on, and starts a thread of its own that waits for them and
// ends the patrol. Call it first, before any other thread is made.
void watch_stop_signals();

// From then on an end sends the stop and outputs-off frames.
void note_link_open();

// The first caller, from any thread, stops the robot for good, prints
// "patrol ended: <why>" and ends the process with status 0; any later
// caller waits until then.
[[noreturn]] void end_patrol(const std::string &why);

#endif
