// Prints the three values of the controller board's sensor channel 7 once a
// second, until it is stopped from outside.
#include <cstdio>

#include <unistd.h>

#include "link/arduino.h"
#include "link/request.h"
#include "programs/console.h"

int main() {
  console_line_buffered();
  if (arduino_open() != 0) {
    return -1;
  }
  sensor_data axes{0, 0, 0};  // shown until the first reply comes
  for (;;) {
    request_get_sensor(7, &axes);
    std::printf("x = %d, y = %d, z = %d\n", axes.x, axes.y, axes.z);
    usleep(1000000);
  }
}
