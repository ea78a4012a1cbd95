// The failsafes of the link to the board: a board that does not answer, a
// line that hangs up, and the over condition confirmed before the watch
// loop sees it. Every function here is called with the link held.
#ifndef ROBOT_PROGRAMS_PATROL_BOARD_WATCH_H
#define ROBOT_PROGRAMS_PATROL_BOARD_WATCH_H

#include "link/request.h"

// At the start, right after the link opened: waits for the board's first
// answer while it boots, and gives the battery reading that answered. false
// after "patrol not started: ..." when no answer comes in time.
bool wait_for_the_board(double *volts);

// The count of bytes the line has lost so far, for frames_went_out: taken
// before an exchange.
unsigned frames_lost_so_far();
// Whether every frame since that count went out whole. The seam's
// serialPutchar reports nothing; the backend notes a byte it could not
// write (a board that stops reading its port) in the line's state.
bool frames_went_out(unsigned lost_before);

// A query's result as the link saw it: a reply keeps the board known to
// answer; a query without one keeps the link a moment more and drops a late
// reply, then counts towards a board that does not answer, or, on a line
// that hung up, opens the link again (or ends the patrol). The result is
// passed on.
int seen_reply(int result);
// A query whose frame did not go out whole (frames_went_out) is a query
// without a reply, whatever came back; otherwise as seen_reply.
int seen_reply_to(int result, unsigned lost_before);
// A command whose frame did not go out whole: the board does not read, the
// same as a query without a reply. Nothing for one that went out.
void seen_command(unsigned lost_before);

// Channel 6 with the over condition confirmed: a reply below 400 after
// replies at or above it counts only when the next replies, asked at once,
// are below 400 too.
int confirmed_channel6(sensor_data *data);

// Whether the serial line is lost (hung up, or closed and not opened again).
bool link_is_lost();

#endif
