// The security patrol: the robot's whole job. It drives the behaviours as
// the shared flags ask, with the watch loop on a thread of its own:
//
// - Start-up: the settings, the presence inputs, the rangers, the link; then
//   the wait for the board to answer (it boots when the link opens), the
//   battery, the course at leg 1 and the watch loop.
// - Between behaviour calls the flags are looked at in this order: quit,
//   avoidance, warning, patrol (dispatch.cpp). An obstacle is a matter of
//   safety, and a warning waits for it. The patrol is due whenever nothing
//   else is, so the robot never stands with nothing to do.
// - The failsafes (failsafe.h) watch every call at the patrol's link
//   (wraps.cpp) and end the patrol, or let it resume, as their table says;
//   every end is one of ending.h's, with a report.
#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/wiring.h"
#include "programs/console.h"
#include "programs/patrol/battery.h"
#include "programs/patrol/board_watch.h"
#include "programs/patrol/dispatch.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/rangers.h"
#include "programs/patrol/report.h"
#include "programs/patrol/time_limit.h"
#include "sensing/human.h"

namespace {
void *watch_loop(void *) { sensor(); }
}  // namespace

int main() {
  console_line_buffered();
  watch_stop_signals();
  report_started();
  battery_limit limit;
  if (!read_battery_limit(&limit) || !read_patrol_limit() || human_init() != 0 || !open_rangers() ||
      arduino_open() != 0) {
    return -1;
  }
  note_link_open();
  double volts = 0;
  if (!wait_for_the_board(&volts)) {
    return -1;
  }
  check_battery_reading(limit, volts);
  run_init();
  security_flag = 1;
  if (piThreadCreate(watch_loop) != 0) {
    end_patrol(patrol_end::no_watch_loop, "no thread for the watch loop could be started");
  }
  for (;;) {
    patrol_next_behaviour(limit);
  }
}
