// A record read back for a replay: its header checked, every line parsed,
// the sequence whole, and the end present or the record cut off as a run
// that died leaves it.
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
  std::vector<entry> entries;  // the last is the end, unless the record is cut
  // A record whose run died (a crash, SIGKILL, power lost) stops without its
  // end, perhaps in the middle of a line: it is read up to its last whole
  // entry, and cut says so.
  bool cut = false;
  int cut_line = 0;            // the last whole entry's line (1: none but the header)
  bool cut_mid_line = false;   // a part of a line after it
};

// How a cut record is said on standard error, after the tool's name:
// "run.rec:2975: the record stops here without its end (...)".
std::string cut_warning(const record_file &file);

// Reads and checks the record at path for the program named (any program
// when program is empty). Empty on success (a record cut off at its end is
// read up to its last whole entry, with cut set); otherwise why it is
// refused (corrupted, nested too deep, another format version, another
// program), naming the file and the line.
std::string read_record(const std::string &path, const std::string &program, record_file *out);

// A call's arguments as they read in a message: the array's items, or "".
std::string args_text(const nlohmann::json &args);

// How an entry reads in a message: "thread 2: serialGetchar(10) -> 128".
std::string describe(const entry &e);

}  // namespace replay

#endif
