#include "programs/patrol/progress.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "behaviour/position.h"
#include "link/board_codes.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/report.h"
#include "sensing/uss.h"

namespace fl = failsafe_limits;

namespace {

constexpr int kFrontRangers[] = {USS_F, USS_FR, USS_FL};
constexpr int kFronts = 3;

struct step_check {
  bool pending = false;
  unsigned ends_at_ms = 0;  // when the step's move is over
  ranger_view before[kFronts];
  ranger_view after[kFronts];  // the first reading once the move is over
};

// Shared by the thread of the motions and the threads of the readings. Held
// only for a few assignments, never across a call of the seam.
std::mutex progress_mutex;
step_check step;
int still_steps = 0;
bool anchored = false;
double anchor_x = 0;
double anchor_y = 0;
int steps_near_anchor = 0;
// Over the whole patrol: its steps, and how far the straight moves sent
// drove, either way.
int course_steps = 0;
double driven_cm = 0;

enum class step_result { moved, still, unknown };

bool comparable(const ranger_view &a, const ranger_view &b) {
  return (a.reading != -1 && b.reading != -1) || (a.too_near && b.too_near);
}

step_result judge(const step_check &s) {
  bool any = false;
  for (int i = 0; i < kFronts; ++i) {
    const ranger_view &a = s.before[i];
    const ranger_view &b = s.after[i];
    if (!a.seen || !b.seen || !comparable(a, b)) {
      continue;
    }
    any = true;
    if (a.reading != -1 && std::abs(a.reading - b.reading) >= fl::kStillCm) {
      return step_result::moved;
    }
  }
  return any ? step_result::still : step_result::unknown;
}

int front_index(int direction) {
  for (int i = 0; i < kFronts; ++i) {
    if (kFrontRangers[i] == direction) {
      return i;
    }
  }
  return -1;
}

}  // namespace

void note_motion(int mode, int speed, int amount, bool patrol_step) {
  std::string stuck;
  {
    const std::lock_guard<std::mutex> lock(progress_mutex);
    if (step.pending) {
      step.pending = false;
      switch (judge(step)) {
        case step_result::moved: still_steps = 0; break;
        case step_result::still: ++still_steps; break;
        case step_result::unknown: break;
      }
      if (still_steps >= fl::kStillSteps) {
        stuck = "stuck (the front rangers read the same after " + std::to_string(still_steps) +
                " forward steps in a row: the wheels slip, or something holds the robot)";
      }
    }
    if (mode == run_mode::kStraight) {
      driven_cm += std::abs(amount);
      position_straight(amount);
    } else if (mode == run_mode::kRotate) {
      position_rotate(amount);
    }
    if (mode == run_mode::kStraight && amount > 0 && speed > 0) {
      step.pending = true;
      step.ends_at_ms = patrol_ms() + static_cast<unsigned>(1000.0 * amount / speed);
      for (int i = 0; i < kFronts; ++i) {
        step.before[i] = latest_reading(kFrontRangers[i]);
        step.after[i] = ranger_view{};
      }
    }
    if (patrol_step) {
      ++course_steps;
      double x = 0, y = 0, heading = 0;
      position_get_coord(&x, &y, &heading);
      if (!anchored || std::hypot(x - anchor_x, y - anchor_y) > fl::kProgressCm) {
        anchored = true;
        anchor_x = x;
        anchor_y = y;
        steps_near_anchor = 0;
      } else if (++steps_near_anchor >= fl::kStepsWithoutProgress && stuck.empty()) {
        stuck = "stuck (" + std::to_string(steps_near_anchor) + " steps without getting " +
                std::to_string(static_cast<int>(fl::kProgressCm)) + " cm from one place)";
      }
    }
  }
  if (mode != run_mode::kStraight || amount < 0) {
    forget_nearness();
  }
  if (!stuck.empty()) {
    end_patrol(patrol_end::stuck, stuck);
  }
}

std::string stood_through_the_course() {
  const std::lock_guard<std::mutex> lock(progress_mutex);
  if (driven_cm >= fl::kProgressCm) {
    return "";
  }
  return "stuck (the course ended after " + std::to_string(course_steps) + " steps with " +
         std::to_string(static_cast<int>(driven_cm)) + " cm driven: held where it stood)";
}

void note_leg_changed() {
  const std::lock_guard<std::mutex> lock(progress_mutex);
  anchored = false;
  steps_near_anchor = 0;
}

void note_reading(int direction, const ranger_view &reading) {
  const int i = front_index(direction);
  if (i < 0) {
    return;
  }
  const std::lock_guard<std::mutex> lock(progress_mutex);
  if (step.pending && !step.after[i].seen && reading.at_ms >= step.ends_at_ms) {
    step.after[i] = reading;
  }
}
