#include "reporting/slack.h"

#include "reporting/outside_command.h"

int slack_txt(int kind) {
  static const char *const kScripts[] = {
      "python ../slackbot/slack_txt_warning.py",
      "python ../slackbot/slack_txt_over.py",
      "python ../slackbot/slack_txt_batt.py",
  };
  if (kind < 0 || kind > 2) {
    return -1;
  }
  outside_command(kScripts[kind]);
  return 0;
}

int slack_img() {
  outside_command("python ../slackbot/slack_img.py");
  return 0;
}
