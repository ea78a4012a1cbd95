// The watch loop: the robot's lookout, run for ever on a thread of its own.
#ifndef ROBOT_BEHAVIOUR_SENSOR_H
#define ROBOT_BEHAVIOUR_SENSOR_H

// Each cycle looks for obstacles ahead, checks the over condition on sensor
// channel 6 and reads the quit input, and sets the shared flags for what it
// saw. It never returns.
[[noreturn]] void sensor();

#endif
