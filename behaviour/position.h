// Dead reckoning on the 400 by 400 field: the robot's place (x, y) and its
// heading in degrees (0 along +x, 90 along +y), from the moves and turns it
// makes and from distances measured to the wall ahead. Pure arithmetic on
// the module's own state; it touches no device.
#ifndef ROBOT_BEHAVIOUR_POSITION_H
#define ROBOT_BEHAVIOUR_POSITION_H

// Stores the place and heading as given, without wrapping the heading.
void position_set_coord(double x, double y, double dir);
// Adds a straight move of d along the heading; negative d is backwards.
void position_straight(double d);
// Adds a turn of a degrees and wraps the heading once into 0 ... 360.
// Returns the new heading.
double position_rotate(double a);
// d is the distance measured to the wall the heading points at: snaps the
// heading to that wall's quarter turn and sets the coordinate across the
// wall. Returns that coordinate's new value (NaN, changing nothing, when the
// heading is not a number).
double position_correct(double d);
void position_get_coord(double *x, double *y, double *dir);
// 'A' to 'D' for the four quarters split at 200 (200 itself on the lower
// side), '?' when a coordinate is not a number.
char position_get_area();

#endif
