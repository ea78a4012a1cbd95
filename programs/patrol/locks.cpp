#include "programs/patrol/locks.h"

#include "link/board_codes.h"
#include "platform/wiring.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/report.h"

held_lock::held_lock(int key) : key_(key) {
  piLock(key_);
  if (patrol_is_ending()) {
    stop_for_the_end();
  }
}

held_lock::~held_lock() { piUnlock(key_); }

namespace {

// The end's frames are tried for this long, then the patrol ends. A board
// that does not read costs the backend's bound once (its line is then
// stalled and the rest are lost at once); one that takes a byte now and then
// would otherwise hold the end for a bound a byte.
constexpr unsigned kEndFramesForMs = 1000;

}  // namespace

void stop_robot_for_good() {
  piLock(kLinkLock);  // never released: the process is about to end
  const unsigned from = patrol_ms();
  const auto in_time = [from] { return patrol_ms() - from < kEndFramesForMs; };
  real_request_set_runmode(run_mode::kStop, 0, 0);  // the stop first, whatever the time
  if (in_time()) {
    real_request_set_io(0);
  }
  if (in_time()) {
    real_request_set_led(0);
  }
  if (in_time()) {
    real_request_set_pato(0);
  }
}
