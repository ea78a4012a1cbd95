// Captures what the code under test writes to standard output.
#ifndef ROBOT_TESTS_SUPPORT_CONSOLE_CAPTURE_H
#define ROBOT_TESTS_SUPPORT_CONSOLE_CAPTURE_H

#include <cstdio>
#include <string>
#include <vector>

class console_capture {
 public:
  console_capture();
  ~console_capture();
  console_capture(const console_capture &) = delete;
  console_capture &operator=(const console_capture &) = delete;

  // Everything written since the capture began (the capture goes on).
  std::string text();
  std::vector<std::string> lines();

 private:
  std::FILE *file_;
  int saved_stdout_;
};

std::vector<std::string> split_lines(const std::string &text);

#endif
