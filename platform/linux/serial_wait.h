// Private to the Linux backend and its tests; not part of the seam.
#ifndef ROBOT_PLATFORM_LINUX_SERIAL_WAIT_H
#define ROBOT_PLATFORM_LINUX_SERIAL_WAIT_H

// How long a serial read or write waits for the line, in milliseconds: 1000
// unless a test makes it shorter, so that it can wait out the bound in a
// moment. 0 or less puts the 1000 back.
void linux_serial_set_wait_ms(int ms);

#endif
