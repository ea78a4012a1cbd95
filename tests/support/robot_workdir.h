// A scratch layout as the programs expect it on the robot: a working
// directory with img/ below it and slackbot/ beside it, and stand-ins for
// python and fswebcam first on PATH.
//
// The stand-ins append one line per run to the file named by ROBOT_TEST_LOG:
// "python <arguments>" or "fswebcam <arguments>". python runs the named
// script as a shell script (it fails like python when there is none); the
// stand-in slack_img.py logs "picture <content of ./img/test1.jpg>", and
// fswebcam writes "photo N" (N counting up) into the file it is given.
#ifndef ROBOT_TESTS_SUPPORT_ROBOT_WORKDIR_H
#define ROBOT_TESTS_SUPPORT_ROBOT_WORKDIR_H

#include <map>
#include <string>
#include <vector>

struct robot_workdir {
  explicit robot_workdir(const std::string &name, bool with_img = true, bool with_slackbot = true);

  std::string root;  // holds work/, slackbot/, bin/
  std::string work;  // the working directory
  std::string log;   // what the stand-ins ran

  // PATH with the stand-ins first, and ROBOT_TEST_LOG.
  std::map<std::string, std::string> env() const;
  std::vector<std::string> log_lines() const;
};

// The board's frames among the lines of a log that the simulated robot's
// trace also went to ("<seconds> board <cmd> <val1> <val2>"), without their
// times: "<cmd> <val1> <val2>".
std::vector<std::string> board_frames(const std::vector<std::string> &log);
// Where the frame of a trace line "<seconds> board <cmd> <val1> <val2>"
// begins, or npos for any other line.
std::size_t board_frame_at(const std::string &line);

#endif
