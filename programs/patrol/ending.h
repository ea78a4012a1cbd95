// How a patrol ends. Every end is one of the kinds below, each with its last
// line and its exit status, and each has one place that can raise it:
//
// | End                    | Raised by, on which thread                                  | Status |
// |------------------------|-------------------------------------------------------------|--------|
// | course_complete        | the dispatch, behaviours' thread, after the step that ends  | 0      |
// | over_condition         | the over notice's wrap, watch loop's thread                 | 0      |
// | quit_input             | flag_init's wrap, watch loop's thread                       | 0      |
// | stop_signal            | the signal watcher, a thread of its own                     | 0      |
// | battery_low            | the battery check, behaviours' thread (start, photo stops)  | 4      |
// | board_silent           | the query wraps, whichever thread's query finds it          | 4      |
// | board_gone             | the query wraps, the thread that found the line hung up     | 4      |
// | ranger_failed          | the ranger wrap, whichever thread's reading finds it        | 4      |
// | stuck                  | the motion and ranger wraps (progress.cpp); the dispatch    | 4      |
// |                        | at a course that ended with the robot standing              |        |
// | presence_held          | the presence wrap, watch loop's thread (or a person search) | 4      |
// | time_limit             | the presence wrap, watch loop's thread (or a person search) | 4      |
// | no_watch_loop          | main, when the watch loop's thread cannot start             | 4      |
//
// Whatever the end, the first caller of end_patrol, from any thread, ends the
// patrol: it takes the link for good, stops the robot and switches its
// outputs off (where the board can still hear), prints the failsafe's line
// and sends its notice (for the ends of a failsafe), sends the report, prints
// the report's lines and then "patrol ended: <why>" last, and ends the
// process with the end's status. Every other thread that calls end_patrol,
// or that reaches the link or the bus from then on, stops where it is.
#ifndef ROBOT_PROGRAMS_PATROL_ENDING_H
#define ROBOT_PROGRAMS_PATROL_ENDING_H

#include <string>

enum class patrol_end {
  course_complete,
  over_condition,
  quit_input,
  stop_signal,
  battery_low,
  board_silent,
  board_gone,
  ranger_failed,
  stuck,
  presence_held,
  time_limit,
  no_watch_loop,
};

// The exit status of an end by a failsafe: not a success to the service
// manager, and not restarted (the unit's RestartPreventExitStatus). Not 2 or
// 3, which the sim and the replay give for ends of their own.
constexpr int kFailsafeStatus = 4;

// The status the process ends with for this kind of end.
int end_status(patrol_end end);
// Whether the end is a failsafe's (a status of kFailsafeStatus).
bool is_failsafe_end(patrol_end end);

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread it
// makes from then on, and starts a thread of its own that waits for them and
// ends the patrol. Call it first, before any other thread is made.
void watch_stop_signals();

// From then on an end sends the stop and outputs-off frames.
void note_link_open();

// Ends the patrol as the table above says; why is the text of the last line
// after "patrol ended: ". A later caller, on any thread, stops there.
[[noreturn]] void end_patrol(patrol_end end, const std::string &why);

// Whether an end has begun. A thread that holds the link or the bus and
// finds it so lets them go and stops where it is (stop_for_the_end).
bool patrol_is_ending();
[[noreturn]] void stop_for_the_end();

#endif
