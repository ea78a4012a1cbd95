#ifndef ROBOT_REPORTING_OUTSIDE_COMMAND_H
#define ROBOT_REPORTING_OUTSIDE_COMMAND_H

#include <cstdio>
#include <cstdlib>

// Runs a fixed command line through the shell and waits for it to end. Our
// own lines go out first, so that the console keeps the order of events.
inline int outside_command(const char *command_line) {
  std::fflush(stdout);
  return std::system(command_line);
}

#endif
