// Whether the robot gets anywhere: the "stuck" failsafe. Two measures, since
// neither sees everything:
// - the front rangers after each forward step: if they read what they read
//   before the step, the wheels turned and the robot did not move (slipping,
//   or pushing against something the rangers see past);
// - the dead reckoning of the position module over the patrol steps: a
//   robot that backs off and drives in again, or that the guard keeps
//   standing, stays in one place however its wheels turn.
#ifndef ROBOT_PROGRAMS_PATROL_PROGRESS_H
#define ROBOT_PROGRAMS_PATROL_PROGRESS_H

#include <string>

#include "programs/patrol/ranger_watch.h"

// A motion command as it goes to the board (mode, speed, amount as sent),
// with the link held; patrol_step when it is a step of the course (held or
// shortened by the guard too). Ends the patrol, before the command goes
// out, when the robot is stuck.
void note_motion(int mode, int speed, int amount, bool patrol_step);

// A ranger reading, with the bus held, from either thread.
void note_reading(int direction, const ranger_view &reading);

// A leg of the course ended: that is progress along the course, wherever
// the robot stands (a leg may end where the last one's last steps went
// back and forth), so the count of steps near one place starts again.
void note_leg_changed();

// At the course's end: "" when the robot drove at least kProgressCm over
// the patrol, else the stuck failsafe's text. The legs end on what the
// rangers read, so a robot that the guard holds in a corner can end them
// all without moving, and that is no course patrolled.
std::string stood_through_the_course();

#endif
