// The patrol's link: every call of the modules that the patrol wraps
// (-Wl,--wrap, see programs/CMakeLists.txt), and what each wrap adds before
// the module's own function runs (real_calls.h):
//
// - the request functions and uss_get: the lock of the link or the bus for
//   the whole exchange (locks.h); a thread that finds the patrol ending
//   stops there;
// - the queries: the board's answers watched (board_watch.h); a query whose
//   frame did not go out gets no reply, whatever came back, and the
//   caller's values are left as they were;
// - every command: a frame that did not go out is a board that does not
//   read, the same as a query without a reply;
// - the motion commands: the guard before every straight move (guard.h),
//   then the progress check (progress.h);
// - every ranger reading: kept, and watched for a ranger that fails
//   (ranger_watch.h);
// - the notices and the photograph: limited during a warning, and the over
//   notice ends the patrol (warning_watch.h, ending.h);
// - flag_init: the quit input ends the patrol;
// - human_get: the time limit and a presence input held (the watch loop reads
//   the inputs every cycle); human_dir: the persons confirmed, for the report.
#include "behaviour/flag.h"
#include "link/board_codes.h"
#include "programs/patrol/board_watch.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/guard.h"
#include "programs/patrol/locks.h"
#include "programs/patrol/progress.h"
#include "programs/patrol/ranger_watch.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/symbols.h"
#include "programs/patrol/report.h"
#include "programs/patrol/time_limit.h"
#include "programs/patrol/warning_watch.h"

namespace {

constexpr int kWarningNotice = 0;
constexpr int kOverNotice = 1;
constexpr int kOverChannel = 6;
// A patrol step as the course sends it.
constexpr int kStepSpeed = 30;
constexpr int kStepCm = 30;

}  // namespace

// wrapped_<name>: what the link calls in its place.
#define ROBOT_DECLARE_WRAP(result, name, params) result wrapped_##name params asm("__wrap_" ROBOT_SYMBOL_##name);
ROBOT_PATROL_WRAPPED(ROBOT_DECLARE_WRAP)
#undef ROBOT_DECLARE_WRAP

void wrapped_request_set_runmode(int mode, int val1, int val2) {
  const held_lock link(kLinkLock);
  const bool patrol_step = mode == run_mode::kStraight && val1 == kStepSpeed && val2 == kStepCm;
  const int amount = mode == run_mode::kStraight ? guarded_straight(val1, val2) : val2;
  note_motion(mode, val1, amount, patrol_step);
  if (patrol_step) {
    count_step();
  }
  const unsigned lost_before = frames_lost_so_far();
  real_request_set_runmode(mode, val1, amount);
  seen_command(lost_before);
}
void wrapped_request_set_shot() {
  const held_lock link(kLinkLock);
  const unsigned lost_before = frames_lost_so_far();
  real_request_set_shot();
  seen_command(lost_before);
}
void wrapped_request_set_io(int on) {
  const held_lock link(kLinkLock);
  const unsigned lost_before = frames_lost_so_far();
  real_request_set_io(on);
  seen_command(lost_before);
}
void wrapped_request_set_led(int value) {
  const held_lock link(kLinkLock);
  const unsigned lost_before = frames_lost_so_far();
  real_request_set_led(value);
  seen_command(lost_before);
}
void wrapped_request_set_pato(int on) {
  const held_lock link(kLinkLock);
  const unsigned lost_before = frames_lost_so_far();
  real_request_set_pato(on);
  seen_command(lost_before);
}
// The queries answer into copies, handed on only when the reply counts.
int wrapped_request_get_runmode(int *mode, int *second, int *third) {
  const held_lock link(kLinkLock);
  int got[] = {*mode, *second, *third};
  const unsigned lost_before = frames_lost_so_far();
  const int result = seen_reply_to(real_request_get_runmode(&got[0], &got[1], &got[2]), lost_before);
  if (result == 0) {
    *mode = got[0];
    *second = got[1];
    *third = got[2];
  }
  return result;
}
int wrapped_request_get_dist(int *first, int *second) {
  const held_lock link(kLinkLock);
  int got[] = {*first, *second};
  const unsigned lost_before = frames_lost_so_far();
  const int result = seen_reply_to(real_request_get_dist(&got[0], &got[1]), lost_before);
  if (result == 0) {
    *first = got[0];
    *second = got[1];
  }
  return result;
}
int wrapped_request_get_batt(double *value) {
  const held_lock link(kLinkLock);
  double got = *value;
  const unsigned lost_before = frames_lost_so_far();
  const int result = seen_reply_to(real_request_get_batt(&got), lost_before);
  if (result == 0) {
    *value = got;
  }
  return result;
}
int wrapped_request_get_sensor(int channel, sensor_data *data) {
  const held_lock link(kLinkLock);
  if (channel == kOverChannel) {
    return confirmed_channel6(data);
  }
  sensor_data got = *data;
  const unsigned lost_before = frames_lost_so_far();
  const int result = seen_reply_to(real_request_get_sensor(channel, &got), lost_before);
  if (result == 0) {
    *data = got;
  }
  return result;
}
int wrapped_uss_get(int direction) {
  const held_lock bus(kBusLock);
  return watched_reading(direction, real_uss_get(direction));
}

int wrapped_slack_txt(int kind) {
  if (kind == kWarningNotice && !warning_notice_due()) {
    return 0;
  }
  const int result = real_slack_txt(kind);
  // The watch loop posts the over notice and then sets quit_flag: the
  // patrol ends at that very moment, on the watch loop's thread.
  if (kind == kOverNotice) {
    end_patrol(patrol_end::over_condition, "the over condition (sensor channel 6 below 400)");
  }
  return result;
}
int wrapped_photograph() { return warning_photograph_due() ? real_photograph() : 0; }
int wrapped_slack_img() { return picture_notice_due() ? real_slack_img() : 0; }

// For the quit input the watch loop sets quit_flag and then clears the
// flags with flag_init: the patrol ends there.
void wrapped_flag_init() {
  real_flag_init();
  end_patrol(patrol_end::quit_input, "the quit input (the left presence input)");
}

void wrapped_human_get(int *f, int *l, int *r, int *b) {
  real_human_get(f, l, r, b);
  check_time_limit();
  watched_presence(*f, *b);
}

int wrapped_human_dir() {
  const bool in_a_warning = warning_flag == 1;
  const int result = real_human_dir();
  if (!in_a_warning && warning_flag == 1) {
    count_confirmation(true);
  } else if (in_a_warning && human_flag == 1) {
    count_confirmation(false);
  }
  return result;
}
