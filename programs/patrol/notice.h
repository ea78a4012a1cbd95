// The patrol's own notices (its failsafes and its report), posted by
// "../slackbot/slack_txt_patrol.py" with the text as its one argument: the
// program runs without a shell, so nothing in the text is ever read as a
// command.
#ifndef ROBOT_PROGRAMS_PATROL_NOTICE_H
#define ROBOT_PROGRAMS_PATROL_NOTICE_H

#include <string>

// Waits for the script, as the other notices do; its result is not looked at.
void post_patrol_notice(const std::string &text);

#endif
