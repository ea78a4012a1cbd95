#ifndef ROBOT_PROGRAMS_PATROL_DISPATCH_H
#define ROBOT_PROGRAMS_PATROL_DISPATCH_H

#include "programs/patrol/battery.h"

// One behaviour call, as the shared flags ask: quit, then avoidance, then
// warning, then the patrol, which is due whenever nothing else is. After a
// photo stop the battery is read.
void patrol_next_behaviour(const battery_limit &limit);

#endif
