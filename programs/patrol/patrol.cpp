// The security patrol: the robot's whole job. It drives the behaviours as
// the shared flags ask, with the watch loop on a thread of its own:
//
// - Start-up: the presence inputs, the rangers, the link, the battery; then
//   the course at leg 1 and the watch loop.
// - Between behaviour calls the flags are looked at in this order: quit,
//   avoidance, warning, patrol. An obstacle is a matter of safety, and a
//   warning waits for it. The patrol is due whenever nothing else is:
//   security_flag asks for it, and so does a start at which nothing has
//   asked for anything yet (or two writers that crossed and left every flag
//   at 0), so the robot never stands with nothing to do.
// - The over condition and the quit input, which the watch loop raises,
//   end the patrol at once, from the watch loop's own thread: the robot is
//   stopped (after the exchange on the link in progress) even in the middle
//   of a long behaviour call. The end of the course is seen after the call.
// - The battery is read at start and after every photo stop.
#include <cstdio>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/wiring.h"
#include "programs/console.h"
#include "programs/patrol/battery.h"
#include "programs/patrol/dispatch.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/rangers.h"
#include "sensing/human.h"

namespace {
void *watch_loop(void *) { sensor(); }
}  // namespace

int main() {
  console_line_buffered();
  watch_stop_signals();
  battery_limit limit;
  if (!read_battery_limit(&limit) || human_init() != 0 || !open_rangers() || arduino_open() != 0) {
    return -1;
  }
  note_link_open();
  check_battery(limit);
  run_init();
  security_flag = 1;
  if (piThreadCreate(watch_loop) != 0) {
    end_patrol("no thread for the watch loop could be started");
  }
  for (;;) {
    patrol_next_behaviour(limit);
  }
}
