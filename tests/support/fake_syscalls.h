// What the link-time fakes of open() and ioctl() share (the fake I2C buses
// of the robot backend's tests): the C library's own calls, and the optional
// arguments of the two, taken the same way everywhere.
#ifndef ROBOT_TESTS_SUPPORT_FAKE_SYSCALLS_H
#define ROBOT_TESTS_SUPPORT_FAKE_SYSCALLS_H

#include <cstdarg>

#include <fcntl.h>
#include <sys/types.h>

extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
}

// open()'s mode, which comes as a third argument only when the file may be
// created. args: started after flags (va_start), ended by the caller.
inline mode_t creation_mode(int flags, va_list args) {
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// ioctl()'s one argument: a pointer or a value, passed on as it came.
inline unsigned long ioctl_argument(va_list args) { return va_arg(args, unsigned long); }

#endif
