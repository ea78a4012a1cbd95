#include "programs/patrol/warning_watch.h"

#include <atomic>
#include <string>

#include "behaviour/flag.h"
#include "programs/patrol/ending.h"
#include "programs/patrol/failsafe.h"
#include "programs/patrol/report.h"

namespace fl = failsafe_limits;

namespace {

// The behaviours' thread only.
bool limited = false;  // the limit line was said for this warning
bool notice_sent = false;
unsigned notice_at_ms = 0;
bool photograph_sent = false;
unsigned photograph_at_ms = 0;
bool last_photograph_taken = true;

bool due(bool *sent, unsigned *at_ms) {
  const unsigned now = patrol_ms();
  if (*sent && now - *at_ms < fl::kWarningNoticeEveryMs) {
    if (!limited) {
      limited = true;
      announce_failsafe("the warning goes on; its notices and photographs are limited to one in " +
                            std::to_string(fl::kWarningNoticeEveryMs / 1000) + " s",
                        false);
    }
    return false;
  }
  *sent = true;
  *at_ms = now;
  return true;
}

// The watch loop's thread (and a person search's).
struct input_hold {
  const char *name;
  std::atomic<bool> high{false};
  std::atomic<unsigned> since_ms{0};
};
input_hold front_input{"front"};
input_hold back_input{"back"};

void watch_input(input_hold *in, int level) {
  const unsigned now = patrol_ms();
  if (level != 1) {
    in->high = false;
    return;
  }
  if (!in->high.exchange(true)) {
    in->since_ms = now;
    return;
  }
  if (now - in->since_ms >= fl::kPresenceHeldMs) {
    end_patrol(patrol_end::presence_held, std::string("the ") + in->name + " presence input high for " +
                                              std::to_string(fl::kPresenceHeldMs / 1000) +
                                              " s (a person standing there, or a stuck input)");
  }
}

}  // namespace

bool warning_notice_due() { return warning_flag != 1 || due(&notice_sent, &notice_at_ms); }

bool warning_photograph_due() {
  last_photograph_taken = warning_flag != 1 || due(&photograph_sent, &photograph_at_ms);
  return last_photograph_taken;
}

bool picture_notice_due() { return last_photograph_taken; }

void note_warning_state() {
  if (warning_flag == 1) {
    return;
  }
  if (limited) {
    announce_cleared("the warning ended", false);
  }
  limited = false;
  notice_sent = false;
  photograph_sent = false;
}

void watched_presence(int front, int back) {
  watch_input(&front_input, front);
  watch_input(&back_input, back);
}
