#include "tests/support/robot_workdir.h"

#include <cstdlib>

#include <sys/stat.h>

#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

namespace {

// An argument of several lines (the patrol's report) is logged on one line,
// its line breaks as "|". The stand-ins start as few processes as they can:
// the fault matrix runs thousands of patrols, each with a dozen commands.
const char *const kPython = R"sh(#!/bin/sh
case "$*" in
  *"
"*) echo "python $(printf '%s' "$*" | tr '\n' '|')" >> "$ROBOT_TEST_LOG" ;;
  *) echo "python $*" >> "$ROBOT_TEST_LOG" ;;
esac
if [ ! -f "$1" ]; then
  echo "python: can't open file '$1'" >&2
  exit 2
fi
case "$1" in
  */*) script=$1 ;;
  *) script=./$1 ;;  # "." would look for a bare name along PATH
esac
shift
. "$script"
)sh";

const char *const kFswebcam = R"sh(#!/bin/sh
echo "fswebcam $*" >> "$ROBOT_TEST_LOG"
count_file="$ROBOT_TEST_LOG.photos"
n=0
if [ -f "$count_file" ]; then read -r n < "$count_file"; fi
n=$((n + 1))
echo "$n" > "$count_file"
for last; do :; done
echo "photo $n" > "$last" || exit 1
)sh";

const char *const kPictureNotice = R"sh(echo "picture $(cat ./img/test1.jpg 2>/dev/null || echo none)" >> "$ROBOT_TEST_LOG"
)sh";

}  // namespace

robot_workdir::robot_workdir(const std::string &name, bool with_img, bool with_slackbot)
    : root(make_scratch_dir(name)), work(root + "/work"), log(root + "/log") {
  mkdir(work.c_str(), 0755);
  if (with_img) {
    mkdir((work + "/img").c_str(), 0755);
  }
  mkdir((root + "/bin").c_str(), 0755);
  write_file(root + "/bin/python", kPython, true);
  write_file(root + "/bin/fswebcam", kFswebcam, true);
  if (with_slackbot) {
    const std::string bot = root + "/slackbot";
    mkdir(bot.c_str(), 0755);
    for (const char *script : {"slack_txt_warning.py", "slack_txt_over.py", "slack_txt_batt.py",
                               "slack_txt_patrol.py"}) {
      write_file(bot + "/" + script, "exit 0\n");
    }
    write_file(bot + "/slack_img.py", kPictureNotice);
  }
  write_file(log, "");
}

std::map<std::string, std::string> robot_workdir::env() const {
  const char *path = std::getenv("PATH");
  return {{"PATH", root + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")}, {"ROBOT_TEST_LOG", log}};
}

std::vector<std::string> robot_workdir::log_lines() const { return split_lines(read_file(log)); }

std::size_t board_frame_at(const std::string &line) {
  static const std::string kBoard = " board ";
  const std::size_t at = line.find(kBoard);
  if (at == std::string::npos || at == 0 ||
      line.find_first_not_of("0123456789.") != at) {  // "<seconds> board ...": not the words of a notice
    return std::string::npos;
  }
  return at + kBoard.size();
}

std::vector<std::string> board_frames(const std::vector<std::string> &log) {
  std::vector<std::string> out;
  for (const std::string &e : log) {
    const std::size_t at = board_frame_at(e);
    if (at != std::string::npos) {
      out.push_back(e.substr(at));
    }
  }
  return out;
}
