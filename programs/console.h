#ifndef ROBOT_PROGRAMS_CONSOLE_H
#define ROBOT_PROGRAMS_CONSOLE_H

#include <cstdio>

// Standard output to a pipe or a file is block-buffered by default; the
// programs write whole lines, each shown at once in a log or journal and none
// lost when the program is stopped from outside.
inline void console_line_buffered() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

#endif
