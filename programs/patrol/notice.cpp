#include "programs/patrol/notice.h"

#include <cstdio>

#include "platform/outside_run.h"

void post_patrol_notice(const std::string &text) {
  const char *const argv[] = {"python", "../slackbot/slack_txt_patrol.py", text.c_str(), nullptr};
  outside_run(argv);
}
