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
// - quit_flag is also looked at ten times a second by a thread of its own,
//   so that the robot stops within about 0.1 s of it (after the exchange on
//   the link in progress), even in the middle of a long behaviour call.
// - The battery is read at start and after every photo stop.
#include <cstdio>

#include <unistd.h>

#include "behaviour/flag.h"
#include "behaviour/run.h"
#include "behaviour/sensor.h"
#include "link/arduino.h"
#include "platform/wiring.h"
#include "programs/console.h"
#include "programs/patrol/battery.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/rangers.h"
#include "sensing/human.h"

namespace {

constexpr useconds_t kQuitLookUs = 100000;

void *watch_loop(void *) { sensor(); }

void *watch_quit(void *) {
  for (;;) {
    if (quit_flag == 1) {
      end_patrol(quit_cause());
    }
    usleep(kQuitLookUs);
  }
}

// One behaviour call, as the flags ask.
void next_behaviour(const battery_limit &limit) {
  if (quit_flag == 1) {
    end_patrol(quit_cause());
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
  if (piThreadCreate(watch_loop) != 0 || piThreadCreate(watch_quit) != 0) {
    end_patrol("no thread for the watch loop could be started");
  }
  for (;;) {
    next_behaviour(limit);
  }
}
