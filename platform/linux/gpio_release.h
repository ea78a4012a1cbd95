// Private to the Linux backend and its tests; not part of the seam.
#ifndef ROBOT_PLATFORM_LINUX_GPIO_RELEASE_H
#define ROBOT_PLATFORM_LINUX_GPIO_RELEASE_H

// Releases every line, closes the GPIO chip and forgets every pin, as at
// program start; a later wiringPiSetupGpio looks for the chip again. Nothing
// in the system calls it (resources are kept until the process ends); the
// backend's tests do, between test cases.
void linux_gpio_release();

#endif
