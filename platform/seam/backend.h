// What each backend gives the recorder's layer for the C library's calls it
// takes (-Wl,--wrap for usleep, system and sigwait, in every program and
// test): the sleep, the outside command and the signal wait as the backend
// has them. The robot's hand them to the C library; the sim sleeps on its
// clock and lets the room see each command; the replay answers from the
// record. Each is called after the layer has noted the call (or before it
// notes the result), so records keep the order of calls.
#ifndef ROBOT_PLATFORM_SEAM_BACKEND_H
#define ROBOT_PLATFORM_SEAM_BACKEND_H

#include <csignal>

#include <unistd.h>

extern "C" {

int robot_backend_usleep(useconds_t us);
int robot_backend_system(const char *command);
int robot_backend_sigwait(const sigset_t *set, int *sig);

}  // extern "C"

#endif
