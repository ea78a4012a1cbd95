#include "programs/patrol/failsafe.h"

#include <cstdio>

#include "programs/patrol/guard.h"
#include "programs/patrol/notice.h"
#include "programs/patrol/report.h"

namespace fl = failsafe_limits;

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string seconds(unsigned ms) { return number(ms / 1000.0) + " s"; }

}  // namespace

std::vector<failsafe_rule> failsafe_rules() {
  const std::string silent = seconds(fl::kBoardSilentMs);
  const std::string boot = seconds(fl::kBootWaitMs);
  return {
      {"The board does not answer",
       "no query from either thread gets a reply for " + silent + " in a row",
       "stop, outputs off",
       "patrol: failsafe: the board does not answer (no reply for " + seconds_text(fl::kBoardSilentMs) + ")",
       "yes, and the report",
       "ends (status 4)"},
      {"The board does not answer at the start",
       "no reply within " + boot + " of opening the link (the board boots meanwhile)",
       "nothing has moved",
       "patrol not started: the board does not answer (no reply within " + seconds_text(fl::kBootWaitMs) +
           " of opening the link)",
       "none",
       "not started (status 255)"},
      {"The link hangs up",
       "a query finds the serial line hung up (the board was unplugged, or browned out)",
       "the patrol holds where it is; the link is opened again every " + seconds(fl::kReconnectEveryMs) +
           ", for " + seconds(fl::kReconnectForMs) + "; the board gets " + boot + " to boot",
       "patrol: failsafe: the link hung up; opening it again every " + seconds_text(fl::kReconnectEveryMs) +
           " for up to " + seconds_text(fl::kReconnectForMs) + " / patrol: failsafe cleared: the board answers again",
       "one when it hangs up, one when the board is back",
       "resumes where it was; else ends (status 4): the board is gone"},
      {"A ranger fails",
       "a ranger the behaviours read (front, front right, front left, left, right) gives no valid reading " +
           number(fl::kRangerMisses) + " times in a row, and then its identification does not read as a ranger's",
       "stop, outputs off",
       "patrol: failsafe: the front ranger (0x70) does not answer",
       "yes, naming it, and the report",
       "ends (status 4); a ranger that answers its identification has nothing in its window: no fault"},
      {"Stuck",
       number(fl::kStillSteps) + " forward steps in a row after which the front rangers read what they read "
           "before, within " + number(fl::kStillCm) + " cm (the wheels slip); or " +
           number(fl::kStepsWithoutProgress) + " patrol steps without the dead-reckoned position getting " +
           number(fl::kProgressCm) + " cm from where it was (circling, or held by the guard); or a course whose "
           "legs all ended with less than " + number(fl::kProgressCm) + " cm driven (held where it stood)",
       "stop, outputs off, a photograph",
       "patrol: failsafe: stuck (...)",
       "the photograph and a stuck notice, and the report",
       "ends (status 4)"},
      {"The guard before every move",
       "a straight move, forwards or backwards, towards what the rangers ahead (front; front left and right at "
       "the disc's shoulders) or behind read now",
       "the move shortened so that the ranger would read " + number(guard_limits::kStopAtCm) +
           " cm after it, or held (sent as a move of 0 cm) when it reads that or less, or is too near to read",
       "patrol: guard: step shortened to 14 cm (front 34 cm) / patrol: guard: step held (front too near to read)",
       "none (counted in the report)",
       "goes on; a robot held in one place is the stuck rule's"},
      {"The over condition, confirmed",
       "a channel-6 reply below 400 after replies at or above it",
       number(fl::kOverConfirmations) + " more queries at once; the watch loop sees it only if they are below 400 "
           "too, else it sees the next reply (or none)",
       "patrol: failsafe: a channel 6 reply of Z is not confirmed; taken for a bad frame",
       "none (a confirmed one: the over notice)",
       "goes on (a confirmed one ends the patrol, status 0)"},
      {"A warning that does not end",
       "a warning in progress",
       "at most one warning notice and one photograph in " + seconds(fl::kWarningNoticeEveryMs),
       "patrol: failsafe: the warning goes on; its notices and photographs are limited to one in " +
           seconds(fl::kWarningNoticeEveryMs) + " / patrol: failsafe cleared: the warning ended",
       "the first of each interval",
       "goes on"},
      {"A presence input held",
       "the front or back presence input high without a break for " + seconds(fl::kPresenceHeldMs),
       "stop, outputs off, a photograph",
       "patrol: failsafe: the front presence input high for " + seconds(fl::kPresenceHeldMs) +
           " (a person standing there, or a stuck input)",
       "the photograph and a notice saying so, and the report",
       "ends (status 4): no warning can end meanwhile"},
      {"The time limit",
       "ROBOT_PATROL_LIMIT minutes since the start (default " + number(fl::kDefaultLimitMinutes) + ", at most " +
           number(fl::kMostLimitMinutes) + ")",
       "stop, outputs off",
       "patrol: failsafe: the time limit (15 min)",
       "yes, and the report",
       "ends (status 4)"},
      {"The battery low",
       "ROBOT_BATTERY_LOW set and a reading below it (at the start and after each photo stop), and a second "
       "reading below it too",
       "the battery notice, stop, outputs off",
       "patrol: failsafe: battery low (6.95 V, below 7.20 V)",
       "the battery notice, and the report",
       "ends (status 4)"},
      {"The report",
       "every end, of any cause (a stop by signal too)",
       "stop, outputs off (where the board can hear)",
       "patrol report: ... (the lines before the last), then patrol ended: <why>",
       "the report",
       "status 0 for the course complete, the quit input, the over condition and a signal"},
  };
}

std::string failsafe_table() {
  std::string table = "| Rule | Condition, and how long | Action | Console line | Notice | End or resume |\n"
                      "|---|---|---|---|---|---|\n";
  for (const failsafe_rule &r : failsafe_rules()) {
    table += "| " + r.name + " | " + r.condition + " | " + r.action + " | `" + r.console + "` | " + r.notice +
             " | " + r.outcome + " |\n";
  }
  return table;
}

void announce_failsafe(const std::string &what, bool with_notice) {
  std::printf("patrol: failsafe: %s\n", what.c_str());
  note_failsafe_event(what);
  if (with_notice) {
    post_patrol_notice("Patrol failsafe: " + what);
  }
}

void announce_cleared(const std::string &what, bool with_notice) {
  std::printf("patrol: failsafe cleared: %s\n", what.c_str());
  note_failsafe_event("cleared: " + what);
  if (with_notice) {
    post_patrol_notice("Patrol failsafe cleared: " + what);
  }
}

std::string seconds_text(unsigned ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}
