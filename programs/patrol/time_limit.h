// The patrol's time limit: ROBOT_PATROL_LIMIT, in minutes since the start.
#ifndef ROBOT_PROGRAMS_PATROL_TIME_LIMIT_H
#define ROBOT_PROGRAMS_PATROL_TIME_LIMIT_H

// Reads ROBOT_PATROL_LIMIT (unset or empty: the default). false, after a
// line saying what is wrong, when it is not a number of minutes in range.
bool read_patrol_limit();

// Ends the patrol once the limit has passed. Said at every cycle of the
// watch loop.
void check_time_limit();

#endif
