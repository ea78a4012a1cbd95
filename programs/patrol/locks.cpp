#include "programs/patrol/locks.h"

#include "link/board_codes.h"
#include "platform/wiring.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/real_calls.h"

held_lock::held_lock(int key) : key_(key) {
  piLock(key_);
  if (patrol_is_ending()) {
    stop_for_the_end();
  }
}

held_lock::~held_lock() { piUnlock(key_); }

void stop_robot_for_good() {
  piLock(kLinkLock);  // never released: the process is about to end
  real_request_set_runmode(run_mode::kStop, 0, 0);
  real_request_set_io(0);
  real_request_set_led(0);
  real_request_set_pato(0);
}
