#include "behaviour/direction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "link/board_codes.h"
#include "link/request.h"
#include "sensing/uss.h"

namespace {

constexpr int kAttempts = 16;
constexpr double kBaseline = 17.0;  // the two beams are this far apart
constexpr int kDistanceTolerance = 2;
constexpr int kDirectionTolerance = 1;
constexpr int kCoarseDiff = 25;
constexpr int kCoarseTurn = 10;
constexpr int kFineTurnLimit = 5;
constexpr int kTurnSpeed = 5;
constexpr int kStraightLimit = 50;
constexpr int kStraightSpeed = 15;
constexpr int kAdvance = 20;
constexpr useconds_t kPauseUs = 1000;
// A board that has not answered this many polls in a row (about a second)
// is taken as stopped, so that a silent board cannot hold the call forever.
constexpr int kSilentPolls = 20;

bool missing(int reading) { return reading == -1; }

// One poll of the run state. *mode keeps the last reported value when the
// board does not answer, until it has been silent for kSilentPolls polls.
void poll(int *mode, int *silent) {
  int second = 0;
  int third = 0;
  if (request_get_runmode(mode, &second, &third) == 0) {
    *silent = 0;
  } else if (++*silent >= kSilentPolls) {
    *mode = run_mode::kStop;
  }
}

// Polls until the board reports that it is neither driving nor rotating.
void wait_for_stop(int *mode) {
  int silent = 0;
  usleep(kPauseUs);
  poll(mode, &silent);
  while (*mode != run_mode::kStop) {
    usleep(kPauseUs);
    poll(mode, &silent);
  }
}

}  // namespace

int direction_correct(int target) {
  bool distance_phase = target > 0;
  if (distance_phase) {
    std::printf("start to correct distance[%d]\n", target);
  } else {
    std::puts("start to correct direction");
  }
  // No move reported yet in this call counts as stopped, as after every
  // wait that has ended.
  int mode = run_mode::kStop;

  for (int count = 0;; ++count) {
    const int l = uss_get_l();
    const int r = uss_get_r();
    const int dist = static_cast<int>((l + r) * 0.5);
    const int diff = l - r;
    const int angle = static_cast<int>(std::atan2(diff, kBaseline) * 180.0 / M_PI);
    const bool both_valid = !missing(l) && !missing(r);

    if (both_valid) {
      std::printf("count[%2d] : dist = %3d, angle = %3d (l = %3d, r = %3d)\n", count, dist, angle, l, r);
    } else {
      std::printf("count[%2d] : dist = ???, angle = ??? (l = %3d, r = %3d)\n", count, l, r);
    }

    if (!distance_phase) {
      if (both_valid) {
        if (diff >= -kDirectionTolerance && diff <= kDirectionTolerance) {
          std::puts("finished to correct direction");
          return 0;
        }
        request_set_runmode(run_mode::kRotate, kTurnSpeed, -std::clamp(angle, -kFineTurnLimit, kFineTurnLimit));
      }
      // A reading missing: this attempt passes without a move.
    } else if (missing(l) && missing(r)) {
      request_set_runmode(run_mode::kStraight, kStraightSpeed, kAdvance);
    } else if (diff > kCoarseDiff || missing(r)) {
      request_set_runmode(run_mode::kRotate, kTurnSpeed, kCoarseTurn);
    } else if (diff < -kCoarseDiff || missing(l)) {
      request_set_runmode(run_mode::kRotate, kTurnSpeed, -kCoarseTurn);
    } else {
      const int e = target - dist;
      if (e >= -kDistanceTolerance && e <= kDistanceTolerance) {
        std::puts("finished to correct distance");
        std::puts("start to correct direction");
        usleep(kPauseUs);
        distance_phase = false;
      } else {
        // Forwards when farther than the target, backwards when nearer.
        request_set_runmode(run_mode::kStraight, kStraightSpeed, -std::clamp(e, -kStraightLimit, kStraightLimit));
      }
    }

    wait_for_stop(&mode);
    if (count == kAttempts - 1) {
      std::puts("failed to correct");
      return -1;
    }
    usleep(kPauseUs);
  }
}
