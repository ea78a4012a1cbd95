// A record read back for a replay: its header checked, every line parsed,
// the sequence whole and the end present.
#ifndef ROBOT_PLATFORM_REPLAY_RECORD_FILE_H
#define ROBOT_PLATFORM_REPLAY_RECORD_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace replay {

struct entry {
  int line;  // in the file, counting the header as line 1
  int thread;
  std::string call;
  nlohmann::json args;    // null when the call has none
  nlohmann::json result;  // null when it has none
  std::string console;    // the line, for a "console" entry
  std::string why;        // for the "end" entry
  // When it happened, for tools that show a record: microseconds since the
  // record began (-1 when missing), and in a sim record the simulated time.
  std::int64_t t_us = -1;
  std::int64_t sim_us = -1;
  nlohmann::json photograph;  // what a photograph command wrote, or null
};

struct record_file {
  std::string path;
  std::string program;
  std::string build;
  std::string start;           // the header's UTC time
  std::vector<entry> entries;  // the last is the end
};

// Reads and checks the record at path for the program named (any program
// when program is empty). Empty on success; otherwise why it is refused
// (truncated, corrupted, another format version, another program), naming
// the file and the line.
std::string read_record(const std::string &path, const std::string &program, record_file *out);

// A call's arguments as they read in a message: the array's items, or "".
std::string args_text(const nlohmann::json &args);

// How an entry reads in a message: "thread 2: serialGetchar(10) -> 128".
std::string describe(const entry &e);

}  // namespace replay

#endif
