// The failsafes of a warning: its notices and photographs limited while it
// lasts, and a presence input that stays high.
#ifndef ROBOT_PROGRAMS_PATROL_WARNING_WATCH_H
#define ROBOT_PROGRAMS_PATROL_WARNING_WATCH_H

// Whether the warning notice, or the warning's photograph and its picture
// notice, may go out now: always outside a warning; during one, the first of
// each interval. Said on the behaviours' thread, before the notice.
bool warning_notice_due();
bool warning_photograph_due();
// The picture notice goes with the photograph it follows.
bool picture_notice_due();

// After each behaviour call: a warning that ended clears the limit.
void note_warning_state();

// The presence inputs as a read found them (the watch loop reads them every
// cycle): one of the front and back inputs high for too long ends the patrol.
void watched_presence(int front, int back);

#endif
