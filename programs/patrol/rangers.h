#ifndef ROBOT_PROGRAMS_PATROL_RANGERS_H
#define ROBOT_PROGRAMS_PATROL_RANGERS_H

// Opens the six rangers (uss_init prints a line for each). The patrol and the
// watch loop read all but the back ranger: false, after a line naming the
// missing ones, when one of those does not answer. A missing back ranger only
// gets a line of its own, since no behaviour reads it.
bool open_rangers();

#endif
