// A record (JSON Lines) read back for a test: one JSON value a line.
#ifndef ROBOT_TESTS_SUPPORT_RECORD_LINES_H
#define ROBOT_TESTS_SUPPORT_RECORD_LINES_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

inline std::vector<nlohmann::json> record_lines(const std::string &record) {
  std::vector<nlohmann::json> out;
  for (const std::string &line : split_lines(read_file(record))) {
    out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

#endif
