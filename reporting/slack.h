// Notices to the chat service, posted by outside scripts in ../slackbot/.
#ifndef ROBOT_REPORTING_SLACK_H
#define ROBOT_REPORTING_SLACK_H

// kind 0 the warning notice, 1 the over notice, 2 the battery notice: 0 once
// the script has ended, whatever became of it; -1 and nothing run for any
// other kind.
int slack_txt(int kind);
// The picture notice with ./img/test1.jpg: 0 once the script has ended.
int slack_img();

#endif
