// The patrol's failsafes: the rules that keep a patrol from going on blind,
// stuck or silent. Each sees the calls that pass the patrol's link (the
// queries' results, every ranger reading, every motion command, the
// presence inputs, the notices) and acts once: a console line, a notice,
// and an end of the patrol (ending.h) or a clean resumption.
//
// The numbers the rules use are here, each with why it has that value; the
// rules themselves, as a table, come from failsafe_rules() (the README's
// table is that table, and a test keeps the two the same).
#ifndef ROBOT_PROGRAMS_PATROL_FAILSAFE_H
#define ROBOT_PROGRAMS_PATROL_FAILSAFE_H

#include <string>
#include <vector>

namespace failsafe_limits {

// No reply to any query, from either thread, for this long: the board does
// not answer. The watch loop asks every 0.85 s, so this is three or four
// missing replies in a row; one lost to noise or lateness is not enough.
constexpr unsigned kBoardSilentMs = 3000;
// Boards of this family reset when the port opens and answer nothing for a
// second or two while they boot; this is the wait for the first answer, at
// the start and after the link is opened again.
constexpr unsigned kBootWaitMs = 5000;
// How often the board is asked meanwhile.
constexpr unsigned kBootAskEveryMs = 250;
// A USB board that browns out when the motors start drops off the bus and
// is back within seconds; one that is not back after this is gone.
constexpr unsigned kReconnectForMs = 30000;
// How often the link is opened again meanwhile.
constexpr unsigned kReconnectEveryMs = 2000;
// Readings in a row without a valid value before a ranger's identification
// is read again: a ranger reads -1 now and then (nothing within 6 m, or too
// near), three in a row is worth a question.
constexpr int kRangerMisses = 3;
// A channel-6 reply below 400 after replies at or above it is taken only if
// this many more replies, asked at once, are below 400 too. One bad frame on
// a noisy line is common; two in a row below 400 is the over condition (on
// the fault matrix's noisy lines, 1 % and 10 %, no false over was left).
constexpr int kOverConfirmations = 1;
// Forward steps in a row after which the front rangers read what they read
// before (within kStillCm): the wheels turn, the robot does not move. A step
// is 30 cm, so an unchanged reading is no measuring error; but a 55 degree
// beam's edge meets the side walls of a corridor at the same distance
// however far the robot drives, so it takes 40 steps (12 m, longer than a
// corridor of a home) to say so.
constexpr int kStillSteps = 40;
constexpr int kStillCm = 5;
// Patrol steps in one leg without the dead-reckoned position getting
// kProgressCm from where it was: the robot circles, or stands held. A whole
// leg-4 end against a wall (two photo stops, 40 steps) fits well within it.
constexpr int kStepsWithoutProgress = 60;
constexpr double kProgressCm = 100;
// During a warning, at most one warning notice and one photograph in this
// time: a pass comes every few seconds.
constexpr unsigned kWarningNoticeEveryMs = 60000;
// The front or back presence input high without a break for this long: a
// person standing there, or a stuck input. Either way the owner is told
// (with a photograph) and the patrol ends: a warning cannot end meanwhile.
constexpr unsigned kPresenceHeldMs = 120000;
// ROBOT_PATROL_LIMIT, in minutes: a whole course in a room of a home takes 3
// to 5 minutes.
constexpr double kDefaultLimitMinutes = 15;
constexpr double kMostLimitMinutes = 120;

}  // namespace failsafe_limits

// One row of the table of rules.
struct failsafe_rule {
  std::string name;
  std::string condition;  // and how long it must hold
  std::string action;
  std::string console;  // the console line
  std::string notice;
  std::string outcome;  // how the patrol ends, or resumes
};

std::vector<failsafe_rule> failsafe_rules();
// The table as the README has it (Markdown).
std::string failsafe_table();

// A rule that did not end the patrol: its console line ("patrol: failsafe:
// <what>"), the event in the report, and, where the rule has one, its
// notice.
void announce_failsafe(const std::string &what, bool with_notice);
void announce_cleared(const std::string &what, bool with_notice);

// Milliseconds as the console lines give them: "3.0 s".
std::string seconds_text(unsigned ms);

#endif
