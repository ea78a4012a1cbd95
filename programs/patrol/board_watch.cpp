#include "programs/patrol/board_watch.h"

#include <cstdio>
#include <string>

#include <unistd.h>

#include "link/arduino.h"
#include "platform/record/line_state.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/report.h"

namespace fl = failsafe_limits;

namespace {

constexpr int kOverChannel = 6;
constexpr int kOverBelow = 400;
// A reply is not matched to its query: one that comes after its query gave
// up would be taken by the other thread's next query as its own (a run-state
// reply read as channel 6 is a false over condition). So a query that got no
// reply keeps the link this much longer and drops what came meanwhile.
constexpr useconds_t kLateReplyWaitUs = 50000;
// The waits of the link's failsafes are cut into steps of this, so that an
// end of the patrol meanwhile is seen at once.
constexpr unsigned kWaitStepMs = 100;

// Kept under the link lock.
unsigned last_reply_ms = 0;
bool over_seen = false;  // the last channel 6 reply taken was below 400

// Sleeps ms in short steps; stops there when the patrol is ending.
void wait_ms(unsigned ms) {
  for (unsigned waited = 0; waited < ms; waited += kWaitStepMs) {
    if (patrol_is_ending()) {
      stop_for_the_end();
    }
    usleep(kWaitStepMs * 1000);
  }
}

// Asks the battery until the board answers, for at most ms.
bool board_answers_within(unsigned ms, double *volts) {
  const unsigned from = patrol_ms();
  for (;;) {
    const unsigned lost_before = frames_lost_so_far();
    double answer = *volts;
    if (real_request_get_batt(&answer) == 0 && frames_went_out(lost_before)) {
      *volts = answer;
      last_reply_ms = patrol_ms();
      return true;
    }
    if (patrol_ms() - from >= ms) {
      return false;
    }
    wait_ms(fl::kBootAskEveryMs);
  }
}

// The line hung up: the patrol holds here, with the link, while the link is
// opened again every few seconds; the board then boots. It goes on where it
// was when the board answers, and ends when none has in time.
void reconnect_or_end() {
  const unsigned lost_at = patrol_ms();
  announce_failsafe("the link hung up; opening it again every " + seconds_text(fl::kReconnectEveryMs) +
                        " for up to " + seconds_text(fl::kReconnectForMs),
                    true);
  arduino_close();
  for (;;) {
    wait_ms(fl::kReconnectEveryMs);
    if (arduino_open() == 0) {
      double volts = 0;
      if (board_answers_within(fl::kBootWaitMs, &volts)) {
        announce_cleared("the board answers again after " + seconds_text(patrol_ms() - lost_at) +
                             "; the patrol goes on",
                         true);
        return;
      }
      arduino_close();
    }
    if (patrol_ms() - lost_at >= fl::kReconnectForMs) {
      end_patrol(patrol_end::board_gone,
                 "the board is gone (no answer within " + seconds_text(fl::kReconnectForMs) + " of the link's hang-up)");
    }
  }
}

}  // namespace

bool wait_for_the_board(double *volts) {
  last_reply_ms = patrol_ms();
  if (board_answers_within(fl::kBootWaitMs, volts)) {
    return true;
  }
  std::printf("patrol not started: the board does not answer (no reply within %s of opening the link)\n",
              seconds_text(fl::kBootWaitMs).c_str());
  return false;
}

unsigned frames_lost_so_far() { return robot_seam::serial_puts_lost(); }

bool frames_went_out(unsigned lost_before) { return robot_seam::serial_puts_lost() == lost_before; }

int seen_reply_to(int result, unsigned lost_before) {
  return seen_reply(frames_went_out(lost_before) ? result : -1);
}

void seen_command(unsigned lost_before) {
  if (!frames_went_out(lost_before)) {
    seen_reply(-1);
  }
}

int seen_reply(int result) {
  if (result == 0) {
    last_reply_ms = patrol_ms();
    return result;
  }
  usleep(kLateReplyWaitUs);
  arduino_clear();
  if (link_is_lost()) {
    reconnect_or_end();
    return result;
  }
  if (patrol_ms() - last_reply_ms >= fl::kBoardSilentMs) {
    end_patrol(patrol_end::board_silent,
               "the board does not answer (no reply for " + seconds_text(fl::kBoardSilentMs) + ")");
  }
  return result;
}

int confirmed_channel6(sensor_data *data) {
  sensor_data reply = *data;
  const unsigned lost_before = frames_lost_so_far();
  if (seen_reply_to(real_request_get_sensor(kOverChannel, &reply), lost_before) != 0) {
    return -1;
  }
  if (reply.z >= kOverBelow || over_seen) {
    over_seen = reply.z < kOverBelow;
    *data = reply;
    return 0;
  }
  for (int i = 0; i < fl::kOverConfirmations; ++i) {
    sensor_data again = reply;
    const unsigned again_lost_before = frames_lost_so_far();
    if (seen_reply_to(real_request_get_sensor(kOverChannel, &again), again_lost_before) != 0) {
      announce_failsafe("a channel 6 reply of " + std::to_string(reply.z) +
                            " is not confirmed (no reply to the next query); taken for a bad frame",
                        false);
      return -1;
    }
    if (again.z >= kOverBelow) {
      announce_failsafe("a channel 6 reply of " + std::to_string(reply.z) + " is not confirmed (the next says " +
                            std::to_string(again.z) + "); taken for a bad frame",
                        false);
      *data = again;
      return 0;
    }
  }
  over_seen = true;
  *data = reply;
  return 0;
}

bool link_is_lost() { return robot_seam::serial_line_lost(); }
