#include "programs/patrol/dispatch.h"

#include <string>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/progress.h"
#include "programs/patrol/report.h"
#include "programs/patrol/warning_watch.h"
#include "sensing/uss.h"

void patrol_next_behaviour(const battery_limit &limit) {
  if (quit_flag == 1) {
    // The watch loop ends the patrol itself on the conditions it raises
    // quit_flag for (the over notice goes out before it): a quit_flag seen
    // here with the course still on is the quit input, seen a moment before
    // the watch loop ended the patrol for it.
    if (run_way == 0) {
      const std::string stood = stood_through_the_course();
      if (!stood.empty()) {
        end_patrol(patrol_end::stuck, stood);
      }
      end_patrol(patrol_end::course_complete, "the course is complete");
    }
    end_patrol(patrol_end::quit_input, "the quit input (the left presence input)");
  }
  if (avoid_flag == 1) {
    count_avoidance(uss_dir == USS_F || uss_dir == USS_FR || uss_dir == USS_FL);
    run_avoid();
    return;
  }
  if (warning_flag == 1) {
    count_warning_pass();
    run_warning();
    note_warning_state();
    return;
  }
  const int leg = run_way;
  note_leg(leg);
  run_security();
  note_leg(run_way);
  if (run_way != leg) {
    note_leg_changed();
  }
  // A step raises run_count; only a photo stop, the last thing in a call,
  // puts it back to 0.
  if (run_count == 0 && run_way != 0) {
    count_photo_stop();
    check_battery(limit);
  }
}
