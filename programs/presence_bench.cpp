// Watches the presence inputs twice a second and answers a person seen in
// front or behind on three polls in a row: a turn about if behind, the
// warning notice, the I/O output on, a photograph and the picture notice,
// the output off.
#include <cstdio>

#include <unistd.h>

#include "link/arduino.h"
#include "link/request.h"
#include "programs/console.h"
#include "reporting/photograph.h"
#include "reporting/slack.h"
#include "sensing/human.h"

namespace {
constexpr int kPollsToAnswer = 3;
}

int main() {
  console_line_buffered();
  if (human_init() != 0) {
    return -1;
  }
  if (arduino_open() != 0) {
    return -1;
  }
  request_set_io(0);
  int in_a_row = 0;
  for (;;) {
    int human_f = 0, human_l = 0, human_r = 0, human_b = 0;
    human_get(&human_f, &human_l, &human_r, &human_b);
    std::printf("human_f = %d, human_l = %d, human_r = %d, human_b = %d\n", human_f, human_l, human_r,
                human_b);
    if (human_f == 1 || human_b == 1) {
      ++in_a_row;
    } else {
      in_a_row = 0;
    }
    if (in_a_row >= kPollsToAnswer) {
      if (human_b == 1) {
        request_set_runmode(2, 60, 180);
        usleep(3000000);
      }
      slack_txt(0);
      request_set_io(1);
      photograph();
      slack_img();
      usleep(1000);
      request_set_io(0);
      in_a_row = 0;
    }
    usleep(500000);
  }
}
