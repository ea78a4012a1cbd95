// The report of a patrol: what it did, counted as it goes, and said at every
// end (ending.cpp), to the chat and as the console's lines before the last.
#ifndef ROBOT_PROGRAMS_PATROL_REPORT_H
#define ROBOT_PROGRAMS_PATROL_REPORT_H

#include <string>
#include <vector>

// The patrol's clock: milliseconds since main began.
void report_started();
unsigned patrol_ms();

// Every battery reading: the first is the start's, the last the end's.
void note_battery(double volts);
void note_leg(int run_way);
void count_step();
void count_photo_stop();
// backed_off: the avoidance had a side to back off from (else it only stops).
void count_avoidance(bool backed_off);
void count_warning_pass();
// A person search that confirmed someone; new_warning when it began one.
void count_confirmation(bool new_warning);
void count_guard_hold();
void count_guard_shortened();
// A failsafe raised or cleared, with its time. The report lists the first
// few and counts the rest by kind (their text with the numbers left out).
void note_failsafe_event(const std::string &what);

// The report's lines, each without the "patrol report: " that the console
// puts before it; the last counts the patrol's notices (notice.h).
std::vector<std::string> report_lines(const std::string &why);
// The chat's text of those lines.
std::string report_notice(const std::vector<std::string> &lines);

#endif
