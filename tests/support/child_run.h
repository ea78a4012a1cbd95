// Runs a piece of a test in a forked child, so that a crash or a change of
// the environment or working directory stays in the child.
#ifndef ROBOT_TESTS_SUPPORT_CHILD_RUN_H
#define ROBOT_TESTS_SUPPORT_CHILD_RUN_H

#include <functional>
#include <string>

// How a forked child ended: the text it gave back and what it wrote on
// standard error.
struct child_report {
  bool exited = false;
  std::string text;
  std::string err;
  std::string problem;  // how the child ended, when it did not exit normally
};

child_report run_in_child(const std::function<std::string()> &body);

#endif
