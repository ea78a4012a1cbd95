#include "sensing/human.h"

#include <cstdio>

#include <unistd.h>

#include "behaviour/flag.h"
#include "platform/wiring.h"
#include "sensing/uss.h"

namespace {

constexpr int kPins[] = {18, 12, 25, 26};  // front, left, right, back (Broadcom)
constexpr int kInput = 0;
constexpr int kPullUp = 2;
constexpr int kPolls = 10;
constexpr int kHitsToConfirm = 3;
constexpr useconds_t kPollGapUs = 100000;

bool started = false;

}  // namespace

int human_init() {
  if (wiringPiSetupGpio() != 0) {
    std::puts("failed to open GPIO");
    return -1;
  }
  for (const int pin : kPins) {
    pinMode(pin, kInput);
  }
  for (const int pin : kPins) {
    pullUpDnControl(pin, kPullUp);
  }
  started = true;
  std::puts("GPIO opened");
  return 0;
}

void human_get(int *f, int *l, int *r, int *b) {
  int *const outputs[] = {f, l, r, b};
  for (int i = 0; i < 4; ++i) {
    *outputs[i] = started ? digitalRead(kPins[i]) : 0;
  }
}

int human_dir() {
  int hits = 0;
  int direction = 0;
  for (int poll = 0; poll < kPolls; ++poll) {
    int f = 0, l = 0, r = 0, b = 0;
    human_get(&f, &l, &r, &b);
    std::printf("human_f = %d, human_b = %d\n", f, b);
    direction = f == 1 ? USS_F : b == 1 ? USS_B : 0;
    std::printf("dir = %d\n", direction);
    if (direction == 0) {
      human_flag = 0;
    } else if (++hits == kHitsToConfirm) {
      if (warning_flag == 0) {
        warning_flag = 1;
        security_flag = 0;
      } else {
        human_flag = 1;
      }
      return direction;
    }
    usleep(kPollGapUs);
  }
  return direction;
}
