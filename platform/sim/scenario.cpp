// The scenario file: timed changes of what the simulated devices report.
//
// One change per line, "<seconds> <what> <arguments>"; '#' starts a comment.
// The README lists every kind of line. Each kind says what it expects, and a
// refused line is reported with its number, the field at fault and that text.
#include <algorithm>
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
#include "platform/sim/world/map.h"
#include "platform/sim/world/world.h"

namespace sim {
namespace {

using scenario::quoted;
using scenario::words;

constexpr double kLatestTimeS = 1e9;
constexpr double kLongestSpanS = 3600;
constexpr long kInt16Min = -32768;
constexpr long kInt16Max = 32767;

constexpr double kFarthestCm = 1e6;  // positions in a room, either way
// A scenario line holds a few dozen words at most: a longer one (a file with
// no line ends) is refused before it is read whole.
constexpr std::size_t kLongestLine = 65536;

// The room a scenario describes, gathered line by line and set up once the
// whole file is read (a start pose can only be checked against the map and
// the boxes, whatever their order).
struct room_lines {
  std::string folder;  // of the scenario file: a map's path is relative to it
  int first_line = 0;  // the first line about the room
  int map_line = 0;
  world::occupancy_map map;
  struct box {
    double x, y, w, h;
  };
  std::vector<box> boxes;
  int start_line = 0;
  world::pose start;
  double radius_cm = world::kDefaultRadiusCm;
  std::int64_t hold_us = world::kDefaultPresenceHoldUs;
  struct last_event {
    std::int64_t t_us;
    bool left;  // a leave line
    int line;
  };
  std::map<std::string, last_event> person_last;  // by name
};

room_lines room;
int line_number = 0;

// The words of one line after its time, and what went wrong with them.
struct fields {
  const words &w;
  std::string problem;
  bool whole = false;  // the problem says all there is: no "expected ..." after it

  // Word i (0 is the kind) is there; else the problem names the missing field.
  bool has(std::size_t i, const char *name) {
    if (i < w.size()) {
      return true;
    }
    problem = std::string(name) + " is missing";
    return false;
  }
  bool refuse(std::size_t i, const char *name) {
    problem = std::string(name) + " is " + quoted(w[i]);
    return false;
  }

  bool decimal(std::size_t i, const char *name, double min, double max, double *out) {
    return has(i, name) && (scenario::decimal_number(w[i], min, max, out) || refuse(i, name));
  }
  // Word i as a number in [min, max].
  bool number(std::size_t i, const char *name, long min, long max, long *out, bool hex_too = false) {
    return has(i, name) && (scenario::whole_number(w[i], min, max, hex_too, out) || refuse(i, name));
  }
  bool span(std::size_t i, const char *name, std::int64_t *out_us) {
    return has(i, name) && (scenario::decimal_seconds(w[i], kLongestSpanS, out_us) || refuse(i, name));
  }
  // One of the given words at i.
  bool choice(std::size_t i, const char *name, const std::vector<std::string> &allowed) {
    return has(i, name) && (std::find(allowed.begin(), allowed.end(), w[i]) != allowed.end() || refuse(i, name));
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

// Words 1 on as bytes, each 0 to 255 in decimal or 0x hex.
bool byte_words(fields &f, std::vector<std::uint8_t> *bytes) {
  for (std::size_t i = 1; i < f.w.size(); ++i) {
    long b = 0;
    if (!f.number(i, "B", 0, 255, &b, true)) {
      return false;
    }
    bytes->push_back(static_cast<std::uint8_t>(b));
  }
  return true;
}

bool schedule_noise(std::int64_t t, fields &f) {
  std::vector<std::uint8_t> bytes;
  if (!f.has(1, "B") || !byte_words(f, &bytes)) {
    return false;
  }
  at_us(t, [bytes] { board::send_raw(bytes); });
  return true;
}

bool schedule_prefix(std::int64_t t, fields &f) {
  std::vector<std::uint8_t> bytes;
  if (!byte_words(f, &bytes)) {
    return false;
  }
  at_us(t, [bytes] { board::set_reply_prefix(bytes); });
  return true;
}

bool schedule_garble(std::int64_t t, fields &f) {
  double percent = 0;
  if (!f.decimal(1, "P", 0, 100, &percent) || !f.count(2)) {
    return false;
  }
  at_us(t, [percent] { board::set_garble_percent(percent); });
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
  if (!f.choice(1, "the state", {"silent", "answering", "unplugged", "plugged", "deaf", "reading"}) ||
      !f.count(2)) {
    return false;
  }
  const std::string how = f.w[1];
  if (how == "silent" || how == "answering") {
    at_us(t, [how] { board::set_answering(how == "answering"); });
  } else if (how == "deaf" || how == "reading") {
    at_us(t, [how] { board::set_reading(how == "reading"); });
  } else {
    at_us(t, [how] { board::set_connected(how == "plugged"); });
  }
  return true;
}

// A ranger by the side it faces or by its address.
bool ranger_address(fields &f, int *address) {
  if (f.w.size() > 1) {
    for (const rangers::ranger_entry &r : rangers::kRangers) {
      if (f.w[1] == r.word) {
        *address = r.address;
        return true;
      }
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
  if (!f.has(2, "what the ranger does")) {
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

bool schedule_wheels(std::int64_t t, fields &f) {
  if (!f.choice(1, "the state", {"slip", "grip"}) || !f.count(2)) {
    return false;
  }
  const bool slip = f.w[1] == "slip";
  at_us(t, [slip] { world::set_wheels_slip(slip); });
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

// Room lines that describe the room as it is from the start.
bool at_start(std::int64_t t, fields &f) {
  if (room.first_line == 0) {
    room.first_line = line_number;
  }
  if (t != 0) {
    f.problem = "the time is not 0 (the room is set up before the program runs)";
    return false;
  }
  return true;
}

bool schedule_map(std::int64_t t, fields &f) {
  if (!at_start(t, f)) {
    return false;
  }
  if (!f.has(1, "the map file") || !f.count(2)) {
    return false;
  }
  if (room.map_line != 0) {
    f.problem = "a second map (the first is on line " + std::to_string(room.map_line) + ")";
    return false;
  }
  const std::string &name = f.w[1];
  const std::string path = name.front() == '/' || room.folder.empty() ? name : room.folder + "/" + name;
  const std::string error = world::load_map(path, &room.map);
  if (!error.empty()) {
    f.problem = error;  // it names the map file and what that expects
    f.whole = true;
    return false;
  }
  room.map_line = line_number;
  return true;
}

bool schedule_start(std::int64_t t, fields &f) {
  world::pose p;
  if (room.start_line != 0) {
    f.problem = "a second start (the first is on line " + std::to_string(room.start_line) + ")";
    return false;
  }
  if (!at_start(t, f) || !f.decimal(1, "X", -kFarthestCm, kFarthestCm, &p.x_cm) ||
      !f.decimal(2, "Y", -kFarthestCm, kFarthestCm, &p.y_cm) || !f.decimal(3, "H", -360, 360, &p.heading_deg) ||
      !f.count(4)) {
    return false;
  }
  room.start = p;
  room.start_line = line_number;
  return true;
}

bool schedule_radius(std::int64_t t, fields &f) {
  return at_start(t, f) && f.decimal(1, "R", 5, 100, &room.radius_cm) && f.count(2);
}

bool schedule_box(std::int64_t t, fields &f) {
  room_lines::box b{};
  if (!at_start(t, f) || !f.decimal(1, "X", -kFarthestCm, kFarthestCm, &b.x) ||
      !f.decimal(2, "Y", -kFarthestCm, kFarthestCm, &b.y) || !f.decimal(3, "W", 1, kFarthestCm, &b.w) ||
      !f.decimal(4, "H", 1, kFarthestCm, &b.h) || !f.count(5)) {
    return false;
  }
  room.boxes.push_back(b);
  return true;
}

bool schedule_presence(std::int64_t t, fields &f) {
  std::int64_t us = 0;
  if (!at_start(t, f) || !f.choice(1, "the setting", {"hold"}) || !f.span(2, "S", &us) || !f.count(3)) {
    return false;
  }
  room.hold_us = us;
  return true;
}

bool schedule_person(std::int64_t t, fields &f) {
  if (room.first_line == 0) {
    room.first_line = line_number;
  }
  if (!f.has(1, "the name")) {
    return false;
  }
  const std::string name = f.w[1];
  if (name.size() > 40) {
    f.problem = "the name " + quoted(name) + " is longer than 40 characters";
    return false;
  }
  if (!f.choice(2, "what the person does", {"appear", "walk", "leave"})) {
    return false;
  }
  const std::string how = f.w[2];
  const auto last = room.person_last.find(name);
  if (how != "appear" && last == room.person_last.end()) {
    f.problem = name + " has not appeared yet";
    return false;
  }
  if (how != "appear" && last->second.left) {
    f.problem = name + " has left (line " + std::to_string(last->second.line) + ") and not appeared again";
    return false;
  }
  if (last != room.person_last.end() && t < last->second.t_us) {
    f.problem = "the time is before " + name + "'s line before it";
    return false;
  }
  double x = 0;
  double y = 0;
  double speed = 0;
  if (how == "appear") {
    if (!f.decimal(3, "X", -kFarthestCm, kFarthestCm, &x) || !f.decimal(4, "Y", -kFarthestCm, kFarthestCm, &y) ||
        !f.count(5)) {
      return false;
    }
    world::person_appears(name, t, x, y);
  } else if (how == "walk") {
    if (!f.decimal(3, "X", -kFarthestCm, kFarthestCm, &x) || !f.decimal(4, "Y", -kFarthestCm, kFarthestCm, &y) ||
        !f.decimal(5, "S", 1, 1000, &speed) || !f.count(6)) {
      return false;
    }
    world::person_walks(name, t, x, y, speed);
  } else {
    if (!f.count(3)) {
      return false;
    }
    world::person_leaves(name, t);
  }
  room.person_last[name] = {t, how == "leave", line_number};
  return true;
}

// Sets up the room the lines described; empty, or what is wrong with which line.
std::string set_up_room(const std::string &path) {
  if (room.first_line == 0) {
    return {};
  }
  const auto at = [&path](int line) { return path + ":" + std::to_string(line) + ": "; };
  if (room.map_line == 0) {
    return at(room.first_line) + "a room needs a map line (\"0 map FILE.yaml\")";
  }
  if (room.start_line == 0) {
    return at(room.map_line) + "a room needs a start line (\"0 start X Y H\")";
  }
  world::use_map(room.map);
  for (const room_lines::box &b : room.boxes) {
    world::add_box(b.x, b.y, b.w, b.h);
  }
  world::set_radius(room.radius_cm);
  world::set_presence_hold_us(room.hold_us);
  const std::string error = world::start(room.start);
  return error.empty() ? error : at(room.start_line) + "start: " + error;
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
    {"board", "board silent|answering|unplugged|plugged|deaf|reading", schedule_board},
    {"latency", "latency S: S seconds from 0 to 3600, in decimal", schedule_latency},
    {"boot", "boot S: S seconds from 0 to 3600, in decimal", schedule_boot},
    {"cut", "cut N: N bytes from 0 to 7", schedule_cut},
    {"noise", "noise B...: each B from 0 to 255, in decimal or 0x hex", schedule_noise},
    {"prefix", "prefix B...: bytes ahead of each reply, each from 0 to 255 in decimal or 0x hex (none: no prefix)",
     schedule_prefix},
    {"garble", "garble P: a stray byte ahead of P percent of the reply bytes, P from 0 to 100", schedule_garble},
    {"ranger",
     "ranger R CM|absent|present|fail|ok|id N: R is f, b, l, r, fl, fr or an address from 0 to 127 "
     "(decimal or 0x hex), CM from 0 to 65535, N from 0 to 255",
     schedule_ranger},
    {"pin", "pin P V: P from 0 to 53, V 0 or 1", schedule_pin},
    {"gpio", "gpio missing|present", schedule_gpio},
    {"i2c", "i2c missing|present", schedule_i2c},
    {"map", "map FILE: a map's YAML file, relative to the scenario's folder", schedule_map},
    {"start", "start X Y H: the robot's pose, X, Y in cm from -1000000 to 1000000, H in degrees from -360 to 360",
     schedule_start},
    {"radius", "radius R: the robot's radius in cm, from 5 to 100", schedule_radius},
    {"box",
     "box X Y W H: a box's lower-left corner and its size, cm, X, Y from -1000000 to 1000000, W, H from 1 to 1000000",
     schedule_box},
    {"presence", "presence hold S: a presence sensor stays high S seconds (0 to 3600) after", schedule_presence},
    {"wheels", "wheels slip|grip: in a room, straight moves leave the robot where it is, or move it again",
     schedule_wheels},
    {"person",
     "person NAME appear X Y | walk X Y S | leave: X, Y in cm from -1000000 to 1000000, S in cm per second from 1 "
     "to 1000; a name of 40 characters at most",
     schedule_person},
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
    return rest[0] + ": " + f.problem + (f.whole ? "" : std::string(", expected ") + kind->usage);
  }
  return {};
}

// The next line of in, without its line end, into line. false at the end of
// the file; *too_long when the line runs on past kLongestLine characters.
bool next_line(std::istream &in, std::string *line, bool *too_long) {
  line->clear();
  *too_long = false;
  std::streambuf *buffer = in.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      return !line->empty();
    }
    if (c == '\n') {
      return true;
    }
    if (line->size() == kLongestLine) {
      *too_long = true;
      return true;
    }
    line->push_back(static_cast<char>(c));
  }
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
  // A FIFO would block, and a device such as /dev/zero never end.
  if (!S_ISREG(st.st_mode)) {
    return "the scenario file " + path + " is not a regular file";
  }
  std::ifstream in(path);
  if (!in) {
    return "cannot open scenario file " + path;
  }
  int end_line = 0;
  room = room_lines{};
  const std::size_t slash = path.rfind('/');
  room.folder = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string line;
  bool too_long = false;
  for (int number = 1; next_line(in, &line, &too_long); ++number) {
    line_number = number;
    if (too_long) {
      return path + ":" + std::to_string(number) + ": the line is longer than " + std::to_string(kLongestLine) +
             " characters";
    }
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
  const std::string room_error = set_up_room(path);
  if (!room_error.empty()) {
    return room_error;
  }
  if (has_end != nullptr) {
    *has_end = end_line != 0;
  }
  return {};
}

}  // namespace sim
