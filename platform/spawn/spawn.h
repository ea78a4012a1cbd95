// Starting a program without a shell and waiting for it, shared by the
// robot's and the simulated robot's outside_run.
#ifndef ROBOT_PLATFORM_SPAWN_SPAWN_H
#define ROBOT_PLATFORM_SPAWN_SPAWN_H

#include "platform/outside_run.h"

namespace platform_spawn {

// What outside_run does (platform/outside_run.h), with its deadline given:
// the program and its process group are killed once deadline_ms of real
// time have passed since it started.
int spawn_and_wait(const char *const argv[], unsigned deadline_ms = OUTSIDE_RUN_DEADLINE_MS);

}  // namespace platform_spawn

#endif
