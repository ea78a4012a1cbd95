// Watches the controller board's sensor channel 6 and, while its third value
// is below 400, sends the over notice and pulses the I/O output for 1 s.
#include <cstdio>

#include <unistd.h>

#include "link/arduino.h"
#include "link/request.h"
#include "programs/console.h"
#include "reporting/slack.h"

namespace {
constexpr int kOverBelow = 400;
}

int main() {
  console_line_buffered();
  if (arduino_open() != 0) {
    return -1;
  }
  request_set_io(0);
  // No reading has come yet: until one does, the record holds the lowest
  // value that is not the over condition, so nothing is raised on a value
  // the board never sent.
  sensor_data reading{0, 0, kOverBelow};
  for (;;) {
    request_get_sensor(6, &reading);
    std::printf("%d\n", reading.z);
    if (reading.z > kOverBelow - 1) {
      usleep(1000000);
      continue;
    }
    slack_txt(1);
    request_set_io(1);
    usleep(1000000);
    request_set_io(0);
  }
}
