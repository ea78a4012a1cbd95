// The serial line as the program's own calls found it. The seam's serial
// calls pass through the recorder's wraps (and, in a replay, come from the
// record), which note here what serialOpen and serialDataAvail gave, whether
// or not the process records. The patrol asks it to tell a line that hung up
// (the board unplugged) from a board that is there but does not answer: both
// only show as queries without a reply.
#ifndef ROBOT_PLATFORM_RECORD_LINE_STATE_H
#define ROBOT_PLATFORM_RECORD_LINE_STATE_H

namespace robot_seam {

void note_serial_open(int result);
void note_serial_close(int fd);
void note_serial_count(int fd, int result);

// A byte of the line that the backend could not write in time (the seam's
// serialPutchar reports nothing): the board does not read its port. (Bytes
// lost on a line that hung up are not counted: the count of waiting bytes
// says so.) Counted only for the line serialOpen last opened.
void note_serial_put_lost(int fd);
// How many bytes have been lost so far, over every line: a caller compares
// the count before and after its frame.
unsigned serial_puts_lost();

// True from a count of -1 on the line serialOpen last opened (it hung up),
// or from a failed open or the close, until the next successful open.
bool serial_line_lost();

}  // namespace robot_seam

#endif
