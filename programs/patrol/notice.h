// The patrol's own notices (its failsafes and its report), posted by
// "../slackbot/slack_txt_patrol.py" with the text as its one argument: the
// program runs without a shell, so nothing in the text is ever read as a
// command.
#ifndef ROBOT_PROGRAMS_PATROL_NOTICE_H
#define ROBOT_PROGRAMS_PATROL_NOTICE_H

#include <string>

// Waits for the script, as the other notices do (outside_run stops one that
// outlives its deadline). A notice that could not be run, or that was
// stopped, is said on the console ("patrol: notice not sent: ..."); every
// outcome is counted for the report's last line.
void post_patrol_notice(const std::string &text);

// The patrol's notices so far, for the report's last line: "notices: 6
// ended well, 1 failed, 0 could not be run". A failed one is a script that
// ended with a status other than 0 (its own line says why) or was stopped.
std::string notices_line();

#endif
