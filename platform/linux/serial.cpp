// Serial calls of the seam on Linux: termios, raw 8-bit, no flow control.
//
// The descriptor stays non-blocking; a read or write that cannot go on at
// once waits a bounded time, so a board that stops reading or writing never
// holds the robot up for long.
//
// Writes are bounded per frame, not per byte. A board that stops reading
// its USB port (its program hung) leaves the driver's write buffers full:
// every byte would then wait the whole bound. So once a byte has waited its
// time and was lost, the line is stalled: every later byte is tried once,
// without waiting, and lost at once if it cannot go out, until one goes out
// again. A lost byte is noted in the line's state (line_state.h), which is
// how the patrol learns that its frame did not reach the board.
//
// What a stalled line still holds unsent is stale: the board never read it,
// and a board that reads again later must not act on it. It is discarded
// when the line is closed, and when the program ends. (What the USB serial
// driver has already handed to its own transfers is beyond this: its close
// may still wait for them, up to the port's closing wait of 30 s.)
//
// ROBOT_SERIAL_DEVICE names the board's device in place of /dev/ttyACM0 (a
// clone board is /dev/ttyUSB0): only a character device below /dev/.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/serial_wait.h"
#include "platform/seam/line_state.h"
#include "platform/wiring.h"

namespace {

constexpr int kDefaultWaitMs = 1000;
// The device the arduino module asks for, and the setting that replaces it.
constexpr const char *kBoardDevice = "/dev/ttyACM0";
constexpr const char *kDeviceSetting = "ROBOT_SERIAL_DEVICE";

std::atomic<int> wait_ms{kDefaultWaitMs};

// The descriptors whose writes are stalled (see above).
std::mutex stalled_mutex;
std::set<int> stalled;

bool is_stalled(int fd) {
  const std::lock_guard<std::mutex> lock(stalled_mutex);
  return stalled.count(fd) != 0;
}

// At the program's end: the unsent bytes of every stalled line discarded.
// Another thread may be stopped anywhere, so the set is only tried.
void discard_unsent_of_stalled_lines() {
  if (!stalled_mutex.try_lock()) {
    return;
  }
  for (int fd : stalled) {
    tcflush(fd, TCOFLUSH);
  }
  stalled_mutex.unlock();
}

void set_stalled(int fd, bool on) {
  if (on) {
    static const bool at_exit = std::atexit(discard_unsent_of_stalled_lines) == 0;
    (void)at_exit;
  }
  const std::lock_guard<std::mutex> lock(stalled_mutex);
  if (on) {
    stalled.insert(fd);
  } else {
    stalled.erase(fd);
  }
}

// The device to open for the one asked: the setting's in place of the
// board's default name, when it is set. "" when the setting is refused
// (said on standard error: the owner's settings file is wrong).
std::string device_to_open(const char *asked) {
  const char *setting = std::getenv(kDeviceSetting);
  if (std::strcmp(asked, kBoardDevice) != 0 || setting == nullptr || *setting == '\0') {
    return asked;
  }
  const std::string path = setting;
  struct stat st {};
  const bool below_dev = path.rfind("/dev/", 0) == 0 && path.find("/../") == std::string::npos &&
                         path.size() > 5 && path.compare(path.size() - 3, 3, "/..") != 0;
  if (!below_dev || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
    std::fprintf(stderr, "%s is \"%s\": not a character device below /dev/ (such as /dev/ttyACM0 or /dev/ttyUSB0); "
                 "the board's line is not opened\n", kDeviceSetting, setting);
    return "";
  }
  return path;
}

bool to_speed(int baud, speed_t *speed) {
  switch (baud) {
    case 50: *speed = B50; return true;
    case 75: *speed = B75; return true;
    case 110: *speed = B110; return true;
    case 134: *speed = B134; return true;
    case 150: *speed = B150; return true;
    case 200: *speed = B200; return true;
    case 300: *speed = B300; return true;
    case 600: *speed = B600; return true;
    case 1200: *speed = B1200; return true;
    case 1800: *speed = B1800; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    case 230400: *speed = B230400; return true;
    case 460800: *speed = B460800; return true;
    case 500000: *speed = B500000; return true;
    case 576000: *speed = B576000; return true;
    case 921600: *speed = B921600; return true;
    case 1000000: *speed = B1000000; return true;
    case 1152000: *speed = B1152000; return true;
    case 1500000: *speed = B1500000; return true;
    case 2000000: *speed = B2000000; return true;
    default: return false;
  }
}

// Every byte value passes unchanged in both directions.
void make_raw(termios *t) {
  t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                       IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
  t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t->c_cflag |= CS8 | CREAD | CLOCAL;
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
}

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  int r = 0;
  do {
    r = poll(&p, 1, wait_ms.load());
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & events) != 0;
}

}  // namespace

void linux_serial_set_wait_ms(int ms) { wait_ms = ms > 0 ? ms : kDefaultWaitMs; }

extern "C" {

int serialOpen(const char *device, int baud) {
  speed_t speed = 0;
  if (device == nullptr || !to_speed(baud, &speed)) {
    return -1;
  }
  const std::string path = device_to_open(device);
  if (path.empty()) {
    return -1;
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  set_stalled(fd, false);  // a new line: any stall was an earlier descriptor's
  struct stat st {};
  termios t{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || tcgetattr(fd, &t) != 0) {
    close(fd);
    return -1;
  }
  make_raw(&t);
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &t) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void serialClose(int fd) {
  if (is_stalled(fd)) {
    tcflush(fd, TCOFLUSH);
  }
  set_stalled(fd, false);
  close(fd);
}

int serialDataAvail(int fd) {
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) {
    return -1;
  }
  return waiting;
}

int serialGetchar(int fd) {
  bool waited = false;
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = read(fd, &byte, 1);
    if (n == 1) {
      return byte;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Nothing waiting yet. A raw terminal (VMIN 0, VTIME 0) reads 0 bytes
    // then, even when non-blocking; EAGAIN is the other way to say it. Wait
    // once, bounded, for a byte on its way. A device that is gone reads 0 or
    // fails again at once after the wait, which then ends at once too.
    const bool nothing_yet = n == 0 || (n < 0 && errno == EAGAIN);
    if (nothing_yet && !waited && wait_for(fd, POLLIN)) {
      waited = true;
      continue;
    }
    return -1;  // nothing came in time, or a failed device
  }
}

void serialPutchar(int fd, unsigned char c) {
  // A stalled line is tried once, without waiting.
  bool waited = is_stalled(fd);
  for (;;) {
    const ssize_t n = write(fd, &c, 1);
    if (n == 1) {
      if (waited) {
        set_stalled(fd, false);
      }
      return;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      if (!waited) {
        waited = true;
        if (wait_for(fd, POLLOUT)) {
          continue;
        }
        set_stalled(fd, true);  // waited its whole time: the board does not read
      }
      // Lost for want of room: the seam reports nothing, the line's state
      // notes it. (A line that hung up shows in its count: line_state.h.)
      robot_seam::note_serial_put_lost(fd);
    }
    return;
  }
}

}  // extern "C"
