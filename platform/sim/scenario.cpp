// The scenario file: timed changes of what the simulated devices report.
//
// One change per line, "<seconds> <what> <arguments>"; '#' starts a comment.
// The README lists every kind of line.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"

namespace sim {
namespace {

using words = std::vector<std::string>;

bool to_int(const std::string &text, long min, long max, int *out) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool to_seconds(const std::string &text, std::int64_t *out_us) {
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !(value >= 0) || value > 1e9) {
    return false;
  }
  *out_us = seconds(value);
  return true;
}

bool ints(const words &w, std::size_t first, std::size_t count, std::vector<int> *out) {
  if (w.size() != first + count) {
    return false;
  }
  for (std::size_t i = first; i < w.size(); ++i) {
    int v = 0;
    if (!to_int(w[i], -32768, 65535, &v)) {
      return false;
    }
    out->push_back(v);
  }
  return true;
}

// A ranger by the side it faces or by its address.
bool ranger_address(const std::string &name, int *address) {
  static const std::map<std::string, int> sides = {
      {"f", rangers::kFront},      {"b", rangers::kBack},       {"l", rangers::kLeft},
      {"r", rangers::kRight},      {"fl", rangers::kFrontLeft}, {"fr", rangers::kFrontRight}};
  const auto it = sides.find(name);
  if (it != sides.end()) {
    *address = it->second;
    return true;
  }
  return to_int(name, 0, 0x7F, address);
}

std::string schedule_ranger(std::int64_t t, const words &w) {
  int address = 0;
  if (w.size() < 4 || !ranger_address(w[2], &address)) {
    return "a ranger line names a ranger (f, b, l, r, fl, fr or an address)";
  }
  const std::string &how = w[3];
  int value = 0;
  if (w.size() == 4 && (how == "absent" || how == "present")) {
    at_us(t, [address, how] { rangers::set_present(address, how == "present"); });
  } else if (w.size() == 4 && (how == "fail" || how == "ok")) {
    at_us(t, [address, how] {
      for (const int reg : {0, 2, 3}) {
        rangers::set_read_fault(address, reg, how == "fail");
      }
    });
  } else if (w.size() == 5 && how == "id" && to_int(w[4], 0, 255, &value)) {
    at_us(t, [address, value] { rangers::set_identification(address, value); });
  } else if (w.size() == 4 && to_int(how, 0, 65535, &value)) {
    at_us(t, [address, value] { rangers::set_distance(address, value); });
  } else {
    return "a ranger line ends in a distance, absent, present, fail, ok or id N";
  }
  return {};
}

// Schedules the change one line describes; empty on success.
std::string schedule(std::int64_t t, const words &w) {
  const std::string &what = w[1];
  std::vector<int> v;
  if (what == "end" && w.size() == 2) {
    set_end_us(t);
    return {};
  }
  if (what == "channel" && ints(w, 2, 4, &v) && (v[0] == 6 || v[0] == 7)) {
    at_us(t, [v] { board::set_channel(v[0], v[1], v[2], v[3]); });
    return {};
  }
  if (what == "dist" && ints(w, 2, 2, &v)) {
    at_us(t, [v] { board::set_dist(v[0], v[1]); });
    return {};
  }
  if (what == "batt" && ints(w, 2, 1, &v)) {
    at_us(t, [v] { board::set_batt(v[0]); });
    return {};
  }
  if (what == "cut" && ints(w, 2, 1, &v)) {
    at_us(t, [v] { board::set_reply_cut(v[0]); });
    return {};
  }
  if (what == "noise" && w.size() > 2) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i < w.size(); ++i) {
      int b = 0;
      if (!to_int(w[i], 0, 255, &b)) {
        return "a noise byte is 0 to 255";
      }
      bytes.push_back(static_cast<std::uint8_t>(b));
    }
    at_us(t, [bytes] { board::send_raw(bytes); });
    return {};
  }
  if (what == "ranger") {
    return schedule_ranger(t, w);
  }
  if (what == "pin" && ints(w, 2, 2, &v) && v[0] >= 0 && (v[1] == 0 || v[1] == 1)) {
    at_us(t, [v] { pins::set_level(v[0], v[1]); });
    return {};
  }
  if (what == "gpio" && w.size() == 3 && (w[2] == "missing" || w[2] == "present")) {
    const bool present = w[2] == "present";
    at_us(t, [present] { pins::set_chip_present(present); });
    return {};
  }
  if (what == "i2c" && w.size() == 3 && (w[2] == "missing" || w[2] == "present")) {
    const bool present = w[2] == "present";
    at_us(t, [present] { rangers::set_bus_present(present); });
    return {};
  }
  std::int64_t span = 0;
  if ((what == "latency" || what == "boot") && w.size() == 3 && to_seconds(w[2], &span)) {
    at_us(t, [what, span] {
      what == "latency" ? board::set_latency_us(span) : board::set_boot_us(span);
    });
    return {};
  }
  if (what == "board" && w.size() == 3) {
    const std::string &how = w[2];
    if (how == "silent" || how == "answering") {
      at_us(t, [how] { board::set_answering(how == "answering"); });
      return {};
    }
    if (how == "unplugged" || how == "plugged") {
      at_us(t, [how] { board::set_connected(how == "plugged"); });
      return {};
    }
  }
  return "cannot read \"" + what + "\" line";
}

}  // namespace

std::string load_scenario(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    return "cannot open scenario file " + path;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    words w;
    for (std::string word; fields >> word;) {
      w.push_back(word);
    }
    if (w.empty()) {
      continue;
    }
    std::int64_t t = 0;
    std::string error;
    if (w.size() < 2 || !to_seconds(w[0], &t)) {
      error = "a line begins with a time in seconds and says what changes";
    } else {
      error = schedule(t, w);
    }
    if (!error.empty()) {
      return path + ":" + std::to_string(number) + ": " + error;
    }
  }
  return {};
}

}  // namespace sim
