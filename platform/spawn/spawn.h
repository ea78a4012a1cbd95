// Starting a program without a shell and waiting for it, shared by the
// robot's and the simulated robot's outside_run.
#ifndef ROBOT_PLATFORM_SPAWN_SPAWN_H
#define ROBOT_PLATFORM_SPAWN_SPAWN_H

namespace platform_spawn {

// What outside_run does (platform/outside_run.h).
int spawn_and_wait(const char *const argv[]);

}  // namespace platform_spawn

#endif
