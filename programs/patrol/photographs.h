// Every photograph the patrol takes (its photo stops, its warnings, the
// photograph of a stuck or held end), checked: the photograph module passes
// on the command's status and nothing more, and a camera that fails (one
// that cannot start, one that writes nothing) would otherwise leave the
// owner without pictures while the patrol reports success.
#ifndef ROBOT_PROGRAMS_PATROL_PHOTOGRAPHS_H
#define ROBOT_PROGRAMS_PATROL_PHOTOGRAPHS_H

#include <string>

// Takes a photograph with the module's function, with the previous picture
// removed first, so that a command that writes nothing leaves no picture to
// be taken for a new one. It is taken when the command ended with status 0
// and left a file that is not empty. Each one that is not taken is said on
// the console ("patrol: photograph not taken: ..."); the first is told the
// owner too. Gives the command's status.
int checked_photograph();

// Whether the latest photograph was taken: its picture notice has something
// to post.
bool photograph_written();

// For the report: "photographs: 3 of 5 taken; the camera failed: <why, the
// first time>", or "photographs: 5 of 5 taken".
std::string photographs_line();

#endif
