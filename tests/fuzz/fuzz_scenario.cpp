// Fuzzes the scenario file of the simulated robot (platform/sim/scenario.cpp,
// platform/room/number_words.cpp) and what an accepted one schedules.
//
// The input is the file. It is written to a scratch folder on a tmpfs, which
// also holds a small room (room.yaml beside room.pgm) that a "0 map
// room.yaml" line can name; a map line may name any other path, which is
// only read.
//
// Checked: a refused file's message is "<path>:<N>: ..." where line N exists
// and has words (lines counted with std::getline, as the parser does), or
// one of the messages about the whole file; an accepted file has a time in
// decimal seconds and a known kind on every line, says it has an end exactly
// when it has an end line, and then runs: the clock is moved to each line's
// time and a few seconds past the last, the pins a pin line set read its
// level from then on, and in a scenario without line faults a query of a
// channel, the distances or the battery gives what the last such line set.
//
// An end line would end the process (with status 0) when the clock reaches
// it, which libFuzzer takes for a crash. The target reads the end line's time
// itself and never moves the clock to it: every check happens before it, so
// a clock that ended the run early would still show.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "link/arduino.h"
#include "link/request.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/scratch.h"

namespace {

std::string folder;
std::string scenario_path;

void remove_folder() {
  for (const char *name : {"input.scn", "room.yaml", "room.pgm"}) {
    std::remove((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
}

// A room of 1 x 1 m at 5 cm a cell, walls one cell thick round it.
void write_room() {
  constexpr int kSide = 20;
  std::string pgm = "P5\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool wall = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
      pgm += static_cast<char>(wall ? 0 : 255);
    }
  }
  write_file(folder + "/room.pgm", pgm.data(), pgm.size());
  const std::string yaml =
      "image: room.pgm\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\n"
      "occupied_thresh: 0.65\nfree_thresh: 0.196\nnegate: 0\n";
  write_file(folder + "/room.yaml", yaml.data(), yaml.size());
}

// One line as the parser sees it: cut at '#', split at blanks.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> w;
  const std::string text = line.substr(0, line.find('#'));
  std::string word;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!word.empty()) {
        w.push_back(word);
      }
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) {
    w.push_back(word);
  }
  return w;
}

// Decimal seconds as docs/reference/scenario-lines.md writes them: digits,
// optionally a point and more digits.
bool is_seconds(const std::string &w) {
  std::size_t i = 0;
  while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) != 0) {
    ++i;
  }
  if (i == 0) {
    return false;
  }
  if (i == w.size()) {
    return true;
  }
  if (w[i] != '.' || i + 1 == w.size()) {
    return false;
  }
  for (++i; i < w.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(w[i])) == 0) {
      return false;
    }
  }
  return true;
}

const std::set<std::string> kKinds = {"end",    "channel", "dist",   "batt",  "board", "latency",  "boot",
                                      "cut",    "noise",   "prefix", "garble", "ranger", "pin",    "gpio",
                                      "i2c",    "map",     "start",  "radius", "box",   "presence", "person"};
// Kinds that change what the line carries besides the replies' values.
const std::set<std::string> kLineFaults = {"board", "latency", "boot", "cut", "noise", "prefix", "garble"};

struct timed_line {
  std::int64_t t_us;
  std::vector<std::string> w;  // after the time
};

// The value a kind of line last set at or before t (lines of one time in
// file order, as the clock runs them), and whether one changes it in (t, until].
struct setting {
  std::vector<std::pair<std::int64_t, std::vector<int>>> changes;  // in time order, stable
  std::optional<std::vector<int>> at(std::int64_t t) const {
    std::optional<std::vector<int>> v;
    for (const auto &c : changes) {
      if (c.first <= t) {
        v = c.second;
      }
    }
    return v;
  }
  bool changes_within(std::int64_t from, std::int64_t until) const {
    for (const auto &c : changes) {
      if (c.first > from && c.first <= until) {
        return true;
      }
    }
    return false;
  }
};

std::vector<int> numbers(const std::vector<std::string> &w, std::size_t from) {
  std::vector<int> v;
  for (std::size_t i = from; i < w.size(); ++i) {
    v.push_back(std::atoi(w[i].c_str()));
  }
  return v;
}

// A refused file's message: "<path>:<N>: " with line N one with words, or one
// about the whole file.
void check_refusal(const std::string &error, const std::vector<std::string> &lines) {
  if (error == "cannot open scenario file " + scenario_path ||
      error == "the scenario file " + scenario_path + " is a directory" ||
      error == "the scenario file " + scenario_path + " is not a regular file" ||
      error == "cannot read scenario file " + scenario_path) {
    return;
  }
  const std::string head = scenario_path + ":";
  check(error.compare(0, head.size(), head) == 0, "a refusal does not begin with the file's path: " + error);
  std::size_t i = head.size();
  std::size_t n = 0;
  const std::size_t digits_from = i;
  while (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i])) != 0 && i - digits_from < 9) {
    n = n * 10 + static_cast<std::size_t>(error[i] - '0');
    ++i;
  }
  check(i > digits_from && error.compare(i, 2, ": ") == 0, "a refusal does not name a line: " + error);
  check(n >= 1 && n <= lines.size(), "a refusal names a line the file does not have: " + error);
  check(!words_of(lines[n - 1]).empty() || error.find(": the line is longer than ") == i,
        "a refusal names a line without words: " + error);
  check(error.size() > i + 2, "a refusal says nothing after the line: " + error);
}

// Moves the clock to t_us (never back).
void run_to(std::int64_t t_us) {
  const std::int64_t now = sim::now_us();
  if (t_us > now) {
    sim::sleep_for_us(t_us - now);
  }
  check(sim::now_us() == std::max(now, t_us), "the clock is not where it was moved to");
}

constexpr std::int64_t kPastLastUs = 3000000;   // how far past the last line the clock runs
constexpr std::int64_t kQueryUs = 60000;        // a query's wait and more
constexpr std::size_t kMostStops = 64;          // clock stops a run checks at

void run_accepted(const std::vector<timed_line> &timed) {
  std::optional<std::int64_t> end_us;
  std::int64_t last_us = 0;
  bool line_faults = false;
  bool gpio_lines = false;
  std::map<int, setting> pins;
  std::map<std::string, setting> replies;  // "channel 6", "channel 7", "dist", "batt"
  for (const timed_line &l : timed) {
    const std::string &kind = l.w[0];
    if (kind == "end") {
      end_us = l.t_us;
      continue;
    }
    last_us = std::max(last_us, l.t_us);
    line_faults = line_faults || kLineFaults.count(kind) != 0;
    gpio_lines = gpio_lines || kind == "gpio";
    if (kind == "pin") {
      pins[std::atoi(l.w[1].c_str())].changes.push_back({l.t_us, {std::atoi(l.w[2].c_str())}});
    } else if (kind == "channel") {
      replies["channel " + std::to_string(std::atoi(l.w[1].c_str()))].changes.push_back({l.t_us, numbers(l.w, 2)});
    } else if (kind == "dist" || kind == "batt") {
      replies[kind].changes.push_back({l.t_us, numbers(l.w, 1)});
    }
  }
  // Nothing may run at or past the end: at 0 nothing runs at all.
  const std::int64_t limit_us = end_us ? *end_us - 1 : INT64_MAX;
  if (limit_us < 0) {
    return;
  }

  std::set<std::int64_t> stops;
  for (const timed_line &l : timed) {
    stops.insert(l.t_us);
  }
  stops.insert(last_us + kPastLastUs);

  sim::sleep_for_us(0);  // what is scheduled for time 0 holds from the start, as a program sees it
  const bool gpio = !gpio_lines && wiringPiSetupGpio() == 0;
  if (gpio) {
    for (const auto &p : pins) {
      pinMode(p.first, 0);
    }
  }
  const bool link = !line_faults && arduino_open() == 0;

  std::size_t checked = 0;
  for (const std::int64_t stop : stops) {
    if (stop > limit_us || ++checked > kMostStops) {
      break;
    }
    run_to(stop);
    const std::int64_t now = sim::now_us();
    if (gpio) {
      for (const auto &p : pins) {
        const auto level = p.second.at(now);
        if (level && digitalRead(p.first) != (*level)[0]) {
          broken("pin " + std::to_string(p.first) + " does not read the level its line set, at " +
                 std::to_string(now) + " us");
        }
      }
    }
    if (!link || now + kQueryUs > limit_us) {
      continue;
    }
    for (const auto &r : replies) {
      const std::int64_t asked = sim::now_us();
      const auto expected = r.second.at(asked);
      if (!expected || r.second.changes_within(asked, asked + kQueryUs)) {
        continue;
      }
      const std::string what = r.first + " at " + std::to_string(asked) + " us";
      std::vector<int> got;
      if (r.first == "dist") {
        int a = 0;
        int b = 0;
        check(request_get_dist(&a, &b) == 0, "no reply to the distance query, " + what);
        got = {a, b};
      } else if (r.first == "batt") {
        double volts = 0;
        check(request_get_batt(&volts) == 0, "no reply to the battery query, " + what);
        got = {static_cast<int>(std::lround(volts * 100))};
      } else {
        sensor_data d{};
        check(request_get_sensor(std::atoi(r.first.c_str() + 8), &d) == 0, "no reply to the query of " + what);
        got = {d.x, d.y, d.z};
      }
      check(got == *expected, "the reply is not what the last line set: " + what);
      if (sim::now_us() + kQueryUs > limit_us) {
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Nothing from the environment: no scenario, trace, picture, seed or record.
  for (const char *name :
       {"ROBOT_SIM_SCENARIO", "ROBOT_SIM_TRACE", "ROBOT_SIM_PICTURE", "ROBOT_SIM_SEED", "ROBOT_RECORD"}) {
    unsetenv(name);
  }
  folder = make_scratch_folder("robot-fuzz-scenario");
  scenario_path = folder + "/input.scn";
  write_room();
  std::atexit(remove_folder);
  // The modules' own lines ("Arduino opened") are not wanted among libFuzzer's.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("fuzz_scenario: /dev/null");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  write_file(scenario_path, data, size);
  sim::reset();
  bool has_end = false;
  const std::string error = sim::load_scenario(scenario_path, &has_end);

  std::vector<std::string> lines;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  if (!error.empty()) {
    check_refusal(error, lines);
    return 0;
  }

  std::vector<timed_line> timed;
  std::size_t end_lines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> w = words_of(lines[i]);
    if (w.empty()) {
      continue;
    }
    const std::string where = "accepted line " + std::to_string(i + 1) + ": ";
    check(is_seconds(w[0]), where + "its time is not in decimal seconds");
    const double s = std::strtod(w[0].c_str(), nullptr);
    check(s <= 1e9, where + "its time is past the latest");
    check(w.size() >= 2 && kKinds.count(w[1]) != 0, where + "no kind, or one not known");
    end_lines += w[1] == "end" ? 1 : 0;
    timed.push_back({sim::seconds(s), std::vector<std::string>(w.begin() + 1, w.end())});
  }
  check(end_lines <= 1, "a file with two end lines was accepted");
  check(has_end == (end_lines == 1), "has_end does not say whether the file has an end line");
  std::stable_sort(timed.begin(), timed.end(),
                   [](const timed_line &a, const timed_line &b) { return a.t_us < b.t_us; });
  run_accepted(timed);
  return 0;
}
