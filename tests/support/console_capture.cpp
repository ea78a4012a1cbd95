#include "tests/support/console_capture.h"

#include <stdexcept>

#include <unistd.h>

console_capture::console_capture() : file_(std::tmpfile()), saved_stdout_(-1) {
  if (file_ == nullptr) {
    throw std::runtime_error("no temporary file for the console capture");
  }
  std::fflush(stdout);
  saved_stdout_ = dup(STDOUT_FILENO);
  dup2(fileno(file_), STDOUT_FILENO);
}

console_capture::~console_capture() {
  std::fflush(stdout);
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  std::fclose(file_);
}

std::string console_capture::text() {
  std::fflush(stdout);
  std::string all;
  char buffer[4096];
  std::size_t n = 0;
  std::rewind(file_);
  while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
    all.append(buffer, n);
  }
  std::fseek(file_, 0, SEEK_END);
  return all;
}

std::vector<std::string> console_capture::lines() { return split_lines(text()); }

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
