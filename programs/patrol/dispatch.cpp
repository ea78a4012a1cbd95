#include "programs/patrol/dispatch.h"

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "programs/patrol/ending.h"

void patrol_next_behaviour(const battery_limit &limit) {
  if (quit_flag == 1) {
    // Only the course's end is left to be seen here: the watch loop ends the
    // patrol itself on the conditions it raises quit_flag for.
    end_patrol(run_way == 0 ? "the course is complete" : "quit_flag was set");
  }
  if (avoid_flag == 1) {
    run_avoid();
    return;
  }
  if (warning_flag == 1) {
    run_warning();
    return;
  }
  run_security();
  // A step raises run_count; only a photo stop, the last thing in a call,
  // puts it back to 0.
  if (run_count == 0 && run_way != 0) {
    check_battery(limit);
  }
}
