#include "behaviour/sensor.h"

#include <cstdio>

#include <unistd.h>

#include "behaviour/flag.h"
#include "link/request.h"
#include "reporting/slack.h"
#include "sensing/human.h"
#include "sensing/uss.h"

namespace {

constexpr int kScanned[] = {USS_F, USS_FR, USS_FL};
constexpr int kObstacleWithin = 50;
constexpr int kNearerThan = 30;
constexpr int kOverBelow = 400;
constexpr useconds_t kAfterReadingUs = 50000;
constexpr useconds_t kAfterScanUs = 500000;

// Looks ahead; true when an obstacle is within reach. uss_dir takes the side
// of the nearest one nearer than 30, the first scanned of equals.
bool scan_ahead() {
  int nearest = kNearerThan;
  bool found = false;
  for (const int code : kScanned) {
    const int reading = uss_get(code);
    usleep(kAfterReadingUs);
    if (reading <= kObstacleWithin && reading != -1) {
      std::puts("障害物っ！発見");
      if (reading < nearest) {
        uss_dir = code;
        nearest = reading;
      }
      found = true;
    }
  }
  return found;
}

}  // namespace

void sensor() {
  std::puts("3");
  // Until the board's first reply, the record holds the lowest value that is
  // not the over condition: nothing is raised on a value never sent.
  sensor_data over{0, 0, kOverBelow};
  for (;;) {
    if (scan_ahead()) {
      avoid_flag = 1;
      security_flag = 0;
    } else {
      std::puts("uss_ok");
    }
    usleep(kAfterScanUs);

    request_get_sensor(6, &over);
    std::printf("over = %d\n", over.z);
    if (over.z < kOverBelow) {
      slack_txt(1);
      security_flag = 0;
      warning_flag = 0;
      avoid_flag = 0;
      quit_flag = 1;
    }

    int front = 0, left = 0, right = 0, back = 0;
    human_get(&front, &left, &right, &back);
    if (left == 1) {  // the quit input
      quit_flag = 1;
      flag_init();
    }
  }
}
