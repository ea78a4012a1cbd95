#include "programs/patrol/ranger_watch.h"

#include <atomic>

#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/progress.h"
#include "programs/patrol/rangers.h"
#include "programs/patrol/report.h"

namespace fl = failsafe_limits;

namespace {

constexpr int kCodes = 7;  // direction codes 1 to 6

// Written with the bus held; read by other threads without it (one word each).
struct ranger_state {
  std::atomic<bool> seen{false};
  std::atomic<int> reading{-1};
  std::atomic<int> last_valid{-1};
  std::atomic<bool> too_near{false};
  std::atomic<unsigned> at_ms{0};
  int misses = 0;  // only with the bus held
};

ranger_state states[kCodes];

}  // namespace

int watched_reading(int direction, int reading) {
  const patrol_ranger *r = ranger_of(direction);
  if (r == nullptr) {
    return reading;
  }
  ranger_state &s = states[direction];
  const unsigned now = patrol_ms();
  const bool near_before = s.too_near || (s.last_valid >= 0 && s.last_valid < kNearCm);
  if (reading == -1) {
    const int result = ranger_last_result(*r);
    s.too_near = (result >= 1 && result < kLeastInWindowCm) || (result == 0 && near_before);
  } else {
    s.too_near = false;
  }
  if (reading != -1) {
    s.last_valid = reading;
  }
  s.reading = reading;
  s.at_ms = now;
  s.seen = true;
  note_reading(direction, latest_reading(direction));
  if (!r->read_by_the_behaviours) {
    return reading;
  }
  if (reading != -1 || ++s.misses < fl::kRangerMisses) {
    if (reading != -1) {
      s.misses = 0;
    }
    return reading;
  }
  s.misses = 0;
  if (ranger_answers(*r)) {
    return reading;  // nothing in its window: no fault
  }
  end_patrol(patrol_end::ranger_failed, ranger_text(*r) + " does not answer");
}

ranger_view latest_reading(int direction) {
  ranger_view v;
  if (direction < 1 || direction >= kCodes) {
    return v;
  }
  const ranger_state &s = states[direction];
  v.seen = s.seen;
  v.reading = s.reading;
  v.too_near = s.too_near;
  v.at_ms = s.at_ms;
  return v;
}

void forget_nearness() {
  for (ranger_state &s : states) {
    s.last_valid = -1;
    s.too_near = false;
  }
}
