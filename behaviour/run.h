// The robot's behaviours: the patrol course, avoidance, the turn to a person
// and the warning. They hand over to one another only through the shared
// flags; a driving program calls them as the flags ask.
#ifndef ROBOT_BEHAVIOUR_RUN_H
#define ROBOT_BEHAVIOUR_RUN_H

// Puts the course at leg 1 and stops the robot.
void run_init();
// One patrol step (more when a leg ends), then a photo stop every 20 steps.
void run_security();
// Backs away from the obstacle on the side uss_dir names; the patrol is due.
void run_avoid();
// Turns about when direction is 4 (behind). mode is 1 (turn towards) or 4
// (turn back); any other mode is an error.
void run_human(int direction, int mode);
// One pass of the warning that follows a confirmed person.
void run_warning();

#endif
