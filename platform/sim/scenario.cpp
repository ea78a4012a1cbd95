// The scenario file: timed changes of what the simulated devices report.
//
// One change per line, "<seconds> <what> <arguments>"; '#' starts a comment.
// The README lists every kind of line. Each kind says what it expects, and a
// refused line is reported with its number, the field at fault and that text.
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "platform/sim/board.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/scenario_words.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {

using scenario::quoted;
using scenario::words;

constexpr double kLatestTimeS = 1e9;
constexpr double kLongestSpanS = 3600;
constexpr long kInt16Min = -32768;
constexpr long kInt16Max = 32767;

// The words of one line after its time, and what went wrong with them.
struct fields {
  const words &w;
  std::string problem;

  // Word i (0 is the kind) as a number in [min, max].
  bool number(std::size_t i, const char *name, long min, long max, long *out, bool hex_too = false) {
    if (i >= w.size()) {
      problem = std::string(name) + " is missing";
      return false;
    }
    if (!scenario::whole_number(w[i], min, max, hex_too, out)) {
      problem = std::string(name) + " is " + quoted(w[i]);
      return false;
    }
    return true;
  }
  bool span(std::size_t i, const char *name, std::int64_t *out_us) {
    if (i >= w.size()) {
      problem = std::string(name) + " is missing";
      return false;
    }
    if (!scenario::decimal_seconds(w[i], kLongestSpanS, out_us)) {
      problem = std::string(name) + " is " + quoted(w[i]);
      return false;
    }
    return true;
  }
  // One of the given words at i.
  bool choice(std::size_t i, const char *name, const std::vector<std::string> &allowed) {
    if (i >= w.size()) {
      problem = std::string(name) + " is missing";
      return false;
    }
    for (const std::string &a : allowed) {
      if (w[i] == a) {
        return true;
      }
    }
    problem = std::string(name) + " is " + quoted(w[i]);
    return false;
  }
  bool count(std::size_t n) {
    if (w.size() > n) {
      problem = "one word too many: " + quoted(w[n]);
      return false;
    }
    return true;
  }
};

// What each kind of line schedules. Each returns false with f.problem set.
using schedule_fn = bool (*)(std::int64_t t, fields &f);

struct line_kind {
  const char *what;
  const char *usage;  // what the line expects, as the messages show it
  schedule_fn schedule;
};

bool int16s(fields &f, std::size_t first, const std::vector<const char *> &names, std::vector<int> *out) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    long v = 0;
    if (!f.number(first + i, names[i], kInt16Min, kInt16Max, &v)) {
      return false;
    }
    out->push_back(static_cast<int>(v));
  }
  return f.count(first + names.size());
}

bool schedule_channel(std::int64_t t, fields &f) {
  long channel = 0;
  std::vector<int> v;
  if (!f.number(1, "C", 6, 7, &channel) || !int16s(f, 2, {"X", "Y", "Z"}, &v)) {
    return false;
  }
  const int c = static_cast<int>(channel);
  at_us(t, [c, v] { board::set_channel(c, v[0], v[1], v[2]); });
  return true;
}

bool schedule_dist(std::int64_t t, fields &f) {
  std::vector<int> v;
  if (!int16s(f, 1, {"A", "B"}, &v)) {
    return false;
  }
  at_us(t, [v] { board::set_dist(v[0], v[1]); });
  return true;
}

bool schedule_batt(std::int64_t t, fields &f) {
  std::vector<int> v;
  if (!int16s(f, 1, {"N"}, &v)) {
    return false;
  }
  at_us(t, [v] { board::set_batt(v[0]); });
  return true;
}

bool schedule_cut(std::int64_t t, fields &f) {
  long n = 0;
  if (!f.number(1, "N", 0, 7, &n) || !f.count(2)) {
    return false;
  }
  at_us(t, [n] { board::set_reply_cut(static_cast<int>(n)); });
  return true;
}

bool schedule_noise(std::int64_t t, fields &f) {
  std::vector<std::uint8_t> bytes;
  if (f.w.size() < 2) {
    f.problem = "B is missing";
    return false;
  }
  for (std::size_t i = 1; i < f.w.size(); ++i) {
    long b = 0;
    if (!f.number(i, "B", 0, 255, &b, true)) {
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(b));
  }
  at_us(t, [bytes] { board::send_raw(bytes); });
  return true;
}

bool schedule_latency(std::int64_t t, fields &f) {
  std::int64_t us = 0;
  if (!f.span(1, "S", &us) || !f.count(2)) {
    return false;
  }
  at_us(t, [us] { board::set_latency_us(us); });
  return true;
}

bool schedule_boot(std::int64_t t, fields &f) {
  std::int64_t us = 0;
  if (!f.span(1, "S", &us) || !f.count(2)) {
    return false;
  }
  at_us(t, [us] { board::set_boot_us(us); });
  return true;
}

bool schedule_board(std::int64_t t, fields &f) {
  if (!f.choice(1, "the state", {"silent", "answering", "unplugged", "plugged"}) || !f.count(2)) {
    return false;
  }
  const std::string how = f.w[1];
  if (how == "silent" || how == "answering") {
    at_us(t, [how] { board::set_answering(how == "answering"); });
  } else {
    at_us(t, [how] { board::set_connected(how == "plugged"); });
  }
  return true;
}

// A ranger by the side it faces or by its address.
bool ranger_address(fields &f, int *address) {
  static const std::map<std::string, int> sides = {
      {"f", rangers::kFront},      {"b", rangers::kBack},       {"l", rangers::kLeft},
      {"r", rangers::kRight},      {"fl", rangers::kFrontLeft}, {"fr", rangers::kFrontRight}};
  if (f.w.size() > 1) {
    const auto it = sides.find(f.w[1]);
    if (it != sides.end()) {
      *address = it->second;
      return true;
    }
  }
  long value = 0;
  if (!f.number(1, "R", 0, 0x7F, &value, true)) {
    return false;
  }
  *address = static_cast<int>(value);
  return true;
}

bool schedule_ranger(std::int64_t t, fields &f) {
  int address = 0;
  if (!ranger_address(f, &address)) {
    return false;
  }
  if (f.w.size() < 3) {
    f.problem = "what the ranger does is missing";
    return false;
  }
  const std::string how = f.w[2];
  if (how == "absent" || how == "present") {
    at_us(t, [address, how] { rangers::set_present(address, how == "present"); });
    return f.count(3);
  }
  if (how == "fail" || how == "ok") {
    at_us(t, [address, how] {
      for (const int reg : {0, 2, 3}) {
        rangers::set_read_fault(address, reg, how == "fail");
      }
    });
    return f.count(3);
  }
  long value = 0;
  if (how == "id") {
    if (!f.number(3, "N", 0, 255, &value) || !f.count(4)) {
      return false;
    }
    at_us(t, [address, value] { rangers::set_identification(address, static_cast<int>(value)); });
    return true;
  }
  if (!f.number(2, "CM", 0, 65535, &value) || !f.count(3)) {
    return false;
  }
  at_us(t, [address, value] { rangers::set_distance(address, static_cast<int>(value)); });
  return true;
}

bool schedule_pin(std::int64_t t, fields &f) {
  long pin = 0;
  long level = 0;
  if (!f.number(1, "P", 0, 53, &pin) || !f.number(2, "V", 0, 1, &level) || !f.count(3)) {
    return false;
  }
  at_us(t, [pin, level] { pins::set_level(static_cast<int>(pin), static_cast<int>(level)); });
  return true;
}

bool schedule_gpio(std::int64_t t, fields &f) {
  if (!f.choice(1, "the state", {"missing", "present"}) || !f.count(2)) {
    return false;
  }
  const bool present = f.w[1] == "present";
  at_us(t, [present] { pins::set_chip_present(present); });
  return true;
}

bool schedule_i2c(std::int64_t t, fields &f) {
  if (!f.choice(1, "the state", {"missing", "present"}) || !f.count(2)) {
    return false;
  }
  const bool present = f.w[1] == "present";
  at_us(t, [present] { rangers::set_bus_present(present); });
  return true;
}

bool schedule_end(std::int64_t t, fields &f) {
  if (!f.count(1)) {
    return false;
  }
  set_end_us(t);
  return true;
}

const line_kind kKinds[] = {
    {"end", "end", schedule_end},
    {"channel", "channel C X Y Z: C is 6 or 7, X, Y, Z from -32768 to 32767", schedule_channel},
    {"dist", "dist A B: A, B from -32768 to 32767", schedule_dist},
    {"batt", "batt N: N hundredths from -32768 to 32767", schedule_batt},
    {"board", "board silent|answering|unplugged|plugged", schedule_board},
    {"latency", "latency S: S seconds from 0 to 3600, in decimal", schedule_latency},
    {"boot", "boot S: S seconds from 0 to 3600, in decimal", schedule_boot},
    {"cut", "cut N: N bytes from 0 to 7", schedule_cut},
    {"noise", "noise B...: each B from 0 to 255, in decimal or 0x hex", schedule_noise},
    {"ranger",
     "ranger R CM|absent|present|fail|ok|id N: R is f, b, l, r, fl, fr or an address from 0 to 127 "
     "(decimal or 0x hex), CM from 0 to 65535, N from 0 to 255",
     schedule_ranger},
    {"pin", "pin P V: P from 0 to 53, V 0 or 1", schedule_pin},
    {"gpio", "gpio missing|present", schedule_gpio},
    {"i2c", "i2c missing|present", schedule_i2c},
};

std::string kind_names() {
  std::string names;
  for (const line_kind &k : kKinds) {
    names += names.empty() ? k.what : std::string(", ") + k.what;
  }
  return names;
}

const line_kind *kind_of(const std::string &what) {
  for (const line_kind &k : kKinds) {
    if (what == k.what) {
      return &k;
    }
  }
  return nullptr;
}

// Schedules what one line says; empty on success, else what is wrong.
std::string schedule_line(const words &w, int *end_line, int number) {
  std::int64_t t = 0;
  if (!scenario::decimal_seconds(w[0], kLatestTimeS, &t)) {
    return "the time is " + quoted(w[0]) + ", expected seconds in decimal (for instance 1.5)";
  }
  if (w.size() < 2) {
    return "nothing after the time: a line is \"<seconds> <what> ...\"";
  }
  const words rest(w.begin() + 1, w.end());
  const line_kind *kind = kind_of(rest[0]);
  if (kind == nullptr) {
    return "cannot read a " + quoted(rest[0]) + " line: the kinds are " + kind_names();
  }
  if (kind->schedule == schedule_end) {
    if (*end_line != 0) {
      return "a second end line (the first is line " + std::to_string(*end_line) + ")";
    }
    *end_line = number;
  }
  fields f{rest, {}};
  if (!kind->schedule(t, f)) {
    return rest[0] + ": " + f.problem + ", expected " + kind->usage;
  }
  return {};
}

}  // namespace

std::string load_scenario(const std::string &path, bool *has_end) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return "cannot open scenario file " + path;
  }
  if (S_ISDIR(st.st_mode)) {
    return "the scenario file " + path + " is a directory";
  }
  std::ifstream in(path);
  if (!in) {
    return "cannot open scenario file " + path;
  }
  int end_line = 0;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream split(line);
    words w;
    for (std::string word; split >> word;) {
      w.push_back(word);
    }
    if (w.empty()) {
      continue;
    }
    const std::string error = schedule_line(w, &end_line, number);
    if (!error.empty()) {
      return path + ":" + std::to_string(number) + ": " + error;
    }
  }
  if (in.bad()) {
    return "cannot read scenario file " + path;
  }
  if (has_end != nullptr) {
    *has_end = end_line != 0;
  }
  return {};
}

}  // namespace sim
