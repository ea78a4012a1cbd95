#include "platform/record/mcap/convert.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/board_codes.h"
#include "platform/record/base64.h"
#include "platform/record/mcap/board_frames.h"
#include "platform/record/mcap/mcap_writer.h"
#include "platform/record/mcap/schemas.h"
#include "platform/robot/description.h"
#include "sensing/ranger_registers.h"

namespace record_mcap {
namespace {

using nlohmann::json;

constexpr std::int64_t kPoseStepUs = 250000;  // how often the pose is given during a move

struct named_device {
  int number;
  const char *name;   // in messages
  const char *topic;  // its channel
};

constexpr named_device kPresenceInputs[] = {{18, "front", "/presence/front"}, {12, "left", "/presence/left"},
                                            {25, "right", "/presence/right"}, {26, "back", "/presence/back"}};

// A ranger's channel: "/rangers/front_left".
std::string ranger_topic(const robot::rangers::ranger_entry &r) {
  std::string topic = std::string("/rangers/") + r.name;
  std::replace(topic.begin(), topic.end(), ' ', '_');
  return topic;
}

const named_device *find_device(const named_device *begin, const named_device *end, int number) {
  const named_device *it = std::find_if(begin, end, [number](const named_device &d) { return d.number == number; });
  return it == end ? nullptr : it;
}

// Calls that leave nothing to show beyond what the others show.
const std::set<std::string> kQuietCalls = {"wiringPiSetupGpio", "pinMode", "pullUpDnControl", "serialDataAvail",
                                           "piThreadCreate", "piThreadCreated", "piLock", "piUnlock", "usleep",
                                           "sigwait", "millis"};

// The patrol's console lines that /events takes, by their start.
struct event_line {
  const char *start;
  const char *kind;
};
constexpr event_line kEventLines[] = {{"patrol: failsafe: ", "failsafe"},
                                      {"patrol: failsafe cleared: ", "failsafe cleared"},
                                      {"patrol: guard: ", "guard"},
                                      {"patrol report: ", "report"},
                                      {"patrol ended: ", "ended"},
                                      {"patrol not started: ", "not started"}};

bool starts_with(const std::string &text, const char *start) { return text.rfind(start, 0) == 0; }

int int_of(const json &j, int otherwise = -1) { return j.is_number_integer() ? j.get<int>() : otherwise; }

// A byte a stalled line could not send: the record notes it with result -1.
// The frame under way never reached the board.
bool byte_lost(const replay::entry &e) { return int_of(e.result, 0) < 0; }

// An argument of an entry by its place, as a whole number.
int arg(const replay::entry &e, std::size_t i) {
  return e.args.is_array() && e.args.size() > i ? int_of(e.args[i]) : -1;
}

std::int64_t utc_seconds(const std::string &text) {
  std::tm tm{};
  const char *end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (end == nullptr || *end != '\0') {
    return 0;
  }
  return static_cast<std::int64_t>(timegm(&tm));
}

// Each entry's time in microseconds: simulated, or since the record began,
// and never before the entry ahead of it.
std::vector<std::int64_t> entry_times(const replay::record_file &record) {
  std::vector<std::int64_t> times;
  times.reserve(record.entries.size());
  std::int64_t before = 0;
  for (const replay::entry &e : record.entries) {
    std::int64_t t = e.sim_us >= 0 ? e.sim_us : e.t_us;
    before = std::max(before, t);
    times.push_back(before);
  }
  return times;
}

// The text with what is not UTF-8 replaced (U+FFFD): a file's name can be
// any bytes, and MCAP's strings and JSON are UTF-8.
std::string as_utf8(const std::string &text) {
  return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

json stamp(std::uint64_t ns) { return {{"sec", ns / 1000000000}, {"nsec", ns % 1000000000}}; }

json quaternion_of(double heading_deg) {
  const double half = heading_deg * 3.14159265358979323846 / 360;
  return {{"x", 0.0}, {"y", 0.0}, {"z", std::sin(half)}, {"w", std::cos(half)}};
}

json pose_json(const dead_reckoning::pose &p) {
  return {{"position", {{"x", p.x_cm / 100}, {"y", p.y_cm / 100}, {"z", 0.0}}},
          {"orientation", quaternion_of(p.heading_deg)}};
}

struct pose_sample {
  std::int64_t t_us;
  dead_reckoning::pose at;
  bool corner;  // a move's start or end
};

bool is_motion(int cmd) {
  return cmd == board_command::kStop || cmd == board_command::kStraight || cmd == board_command::kRotate ||
         cmd == board_command::kFourthMode;
}

// The pose over the whole record, from the frames sent: where each move
// began and ended, and every kPoseStepUs during a move.
std::vector<pose_sample> follow_pose(const replay::record_file &record, const std::vector<std::int64_t> &times,
                                     const dead_reckoning::pose &start) {
  std::vector<pose_sample> samples;
  if (record.entries.empty()) {
    return samples;
  }
  dead_reckoning::follower robot(start);
  std::int64_t last = times.front();
  samples.push_back({last, start, true});
  const auto follow_until = [&](std::int64_t t) {
    while (robot.moving_at(last)) {
      const std::int64_t next = std::min(last + kPoseStepUs, robot.move_end_us());
      if (next > t) {
        return;
      }
      samples.push_back({next, robot.at(next), next == robot.move_end_us()});
      last = next;
    }
  };
  std::map<int, board_frames::assembler> sent;
  for (std::size_t i = 0; i < record.entries.size(); ++i) {
    const replay::entry &e = record.entries[i];
    if (e.call == "serialOpen" || e.call == "serialClose") {
      sent[e.call == "serialOpen" ? int_of(e.result) : arg(e, 0)].drop();
    }
    if (e.call != "serialPutchar" || arg(e, 1) < 0) {
      continue;
    }
    if (byte_lost(e)) {
      sent[arg(e, 0)].drop();
      continue;
    }
    const auto frame = sent[arg(e, 0)].take(static_cast<std::uint8_t>(arg(e, 1)));
    if (!frame || !is_motion((*frame)[0])) {
      continue;
    }
    follow_until(times[i]);
    robot.command(times[i], (*frame)[0], (*frame)[1], (*frame)[2]);
    last = times[i];
    samples.push_back({last, robot.at(last), true});
  }
  follow_until(times.back());
  return samples;
}

json grid_of(const sim::world::occupancy_map &m, std::uint64_t ns) {
  // Each cell: the picture's colours (free floor light cream, walls dark
  // slate) as red, green, blue and alpha, then occupancy, 0 or 100.
  constexpr std::uint8_t kFree[] = {0xf4, 0xf1, 0xea, 0xff, 0};
  constexpr std::uint8_t kWall[] = {0x3b, 0x3f, 0x4a, 0xff, 100};
  constexpr std::size_t kCell = sizeof kFree;
  std::vector<std::uint8_t> cells;
  cells.reserve(m.wall.size() * kCell);
  for (const std::uint8_t wall : m.wall) {  // bottom row first, as the grid wants
    const std::uint8_t *c = wall != 0 ? kWall : kFree;
    cells.insert(cells.end(), c, c + kCell);
  }
  const auto field = [](const char *name, int offset) { return json{{"name", name}, {"offset", offset}, {"type", 1}}; };
  dead_reckoning::pose origin{m.origin_x_cm, m.origin_y_cm, m.origin_yaw_deg};
  return {{"timestamp", stamp(ns)},
          {"frame_id", "map"},
          {"pose", pose_json(origin)},
          {"column_count", m.width},
          {"cell_size", {{"x", m.resolution_cm / 100}, {"y", m.resolution_cm / 100}}},
          {"row_stride", static_cast<std::size_t>(m.width) * kCell},
          {"cell_stride", kCell},
          {"fields", {field("red", 0), field("green", 1), field("blue", 2), field("alpha", 3), field("occupancy", 4)}},
          {"data", robot_record::base64_encode(cells.data(), cells.size())}};
}

// The photograph's format by its first bytes; "" when it is neither.
std::string image_format(const std::vector<std::uint8_t> &b) {
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    return "jpeg";
  }
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    return "png";
  }
  return "";
}

class converter {
 public:
  converter(const replay::record_file &record, const room &where, std::FILE *out, outcome *done)
      : record_(record), where_(where), mcap_(out, "security-robot record_to_mcap"), done_(done) {
    const std::size_t slash = record.path.find_last_of('/');
    file_name_ = as_utf8(slash == std::string::npos ? record.path : record.path.substr(slash + 1));
    epoch_ns_ = record.build == "sim" ? 0 : static_cast<std::uint64_t>(utc_seconds(record.start)) * 1000000000;
    frame_id_ = where.given ? "map" : "start";
  }

  bool run() {
    const std::vector<std::int64_t> times = entry_times(record_);
    const std::vector<pose_sample> poses = follow_pose(record_, times, where_.start);
    const std::uint64_t first = ns(times.empty() ? 0 : times.front());
    if (where_.given) {
      write("/map", mcap_schemas::grid(), first, grid_of(where_.map, first));
    }
    json path = json::array();
    for (const pose_sample &p : poses) {
      if (p.corner) {
        path.push_back(pose_json(p.at));
      }
    }
    write("/path", mcap_schemas::poses_in_frame(), first,
          {{"timestamp", stamp(first)}, {"frame_id", frame_id_}, {"poses", path}});
    std::size_t next_pose = 0;
    for (std::size_t i = 0; i < record_.entries.size(); ++i) {
      for (; next_pose < poses.size() && poses[next_pose].t_us <= times[i]; ++next_pose) {
        write_pose(poses[next_pose]);
      }
      take(record_.entries[i], ns(times[i]));
    }
    for (; next_pose < poses.size(); ++next_pose) {
      write_pose(poses[next_pose]);
    }
    if (record_.cut) {
      // Where the run died: the record's last whole entry, in place of its end.
      const std::uint64_t t = ns(times.empty() ? 0 : times.back());
      write("/events", mcap_schemas::run_event(), t,
            {{"timestamp", stamp(t)}, {"thread", record_.entries.empty() ? 1 : record_.entries.back().thread},
             {"kind", "record cut"}, {"text", cut_text()}});
    }
    std::map<std::string, std::string> about = {{"program", record_.program},
                                                {"build", record_.build},
                                                {"record", file_name_},
                                                {"entries", std::to_string(record_.entries.size())}};
    if (record_.build != "sim") {
      about["start"] = record_.start;
    }
    if (record_.cut) {
      about["cut"] = cut_text();
    }
    for (const auto &[call, count] : done_->left_out) {
      about["left out: " + call] = std::to_string(count);
    }
    mcap_.add_metadata("record", about);
    done_->messages = mcap_.message_count();
    done_->channels = channels_.size();
    return mcap_.finish();
  }

 private:
  std::string cut_text() const {
    return "the record stops after line " + std::to_string(record_.cut_line) +
           " without its end: the run ended without one, as in a crash";
  }

  std::uint64_t ns(std::int64_t us) const { return epoch_ns_ + static_cast<std::uint64_t>(us) * 1000; }

  void write(const std::string &topic, const mcap_schemas::schema &schema, std::uint64_t t_ns, const json &message) {
    auto channel = channels_.find(topic);
    if (channel == channels_.end()) {
      auto s = schemas_.find(schema.name);
      if (s == schemas_.end()) {
        s = schemas_.emplace(schema.name, mcap_.add_schema(schema.name, "jsonschema", schema.json)).first;
      }
      channel = channels_.emplace(topic, mcap_.add_channel(s->second, topic, "json")).first;
    }
    // Text that is not UTF-8 (a record's file name can be anything) is
    // replaced, not thrown on.
    mcap_.write_message(channel->second, t_ns, message.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void write_pose(const pose_sample &p) {
    const std::uint64_t t = ns(p.t_us);
    write("/pose", mcap_schemas::pose_in_frame(), t,
          {{"timestamp", stamp(t)}, {"frame_id", frame_id_}, {"pose", pose_json(p.at)}});
  }

  void take(const replay::entry &e, std::uint64_t t) {
    const json when = stamp(t);
    if (e.call == "serialOpen" || e.call == "serialClose") {
      const int fd = e.call == "serialOpen" ? int_of(e.result) : arg(e, 0);
      sent_[fd].drop();
      received_[fd].drop();
    } else if (e.call == "serialPutchar") {
      if (byte_lost(e)) {
        sent_[arg(e, 0)].drop();
        return;
      }
      const auto frame = arg(e, 1) < 0 ? std::nullopt : sent_[arg(e, 0)].take(static_cast<std::uint8_t>(arg(e, 1)));
      if (frame) {
        const int cmd = (*frame)[0];
        last_query_[arg(e, 0)] = board_frames::is_query(cmd) ? board_frames::command_name(cmd) : "";
        write("/board/sent", mcap_schemas::board_command(), t,
              {{"timestamp", when}, {"thread", e.thread}, {"cmd", cmd}, {"name", board_frames::command_name(cmd)},
               {"val1", (*frame)[1]}, {"val2", (*frame)[2]}});
      }
    } else if (e.call == "serialGetchar") {
      const int byte = int_of(e.result);
      board_frames::assembler &line = received_[arg(e, 0)];
      if (byte < 0) {
        line.drop();  // a failed read: the frame under way is lost, as the link loses it
        return;
      }
      const auto frame = line.take(static_cast<std::uint8_t>(byte));
      if (frame) {
        write("/board/received", mcap_schemas::board_reply(), t,
              {{"timestamp", when}, {"thread", e.thread}, {"values", {(*frame)[0], (*frame)[1], (*frame)[2]}},
               {"reply_to", last_query_[arg(e, 0)]}});
      }
    } else if (e.call == "wiringPiI2CSetup") {
      ranger_at_[int_of(e.result)] = arg(e, 0);
    } else if (e.call == "wiringPiI2CWriteReg8") {
      if (arg(e, 1) == ranger_registers::kCommand && arg(e, 2) == ranger_registers::kRangeInCentimetres) {
        low_.erase(arg(e, 0));
      }
    } else if (e.call == "wiringPiI2CReadReg8") {
      take_ranger_read(e, t);
    } else if (e.call == "digitalRead") {
      const named_device *input = find_device(std::begin(kPresenceInputs), std::end(kPresenceInputs), arg(e, 0));
      const std::string pin = std::to_string(arg(e, 0));
      write(input != nullptr ? input->topic : "/presence/pin_" + pin, mcap_schemas::presence_input(), t,
            {{"timestamp", when}, {"thread", e.thread}, {"input", input != nullptr ? input->name : "pin " + pin},
             {"pin", arg(e, 0)}, {"level", int_of(e.result)}});
    } else if (e.call == "system" || e.call == "outside_run") {
      take_outside_command(e, t);
    } else if (e.call == "console") {
      take_console_line(e, t);
    } else if (e.call == "end" || e.call == "stopped") {
      write("/events", mcap_schemas::run_event(), t,
            {{"timestamp", when}, {"thread", e.thread}, {"kind", e.call == "end" ? "record end" : "record stopped"},
             {"text", e.why}});
    } else if (kQuietCalls.count(e.call) == 0) {
      ++done_->left_out[e.call];
    }
  }

  // A ranging reads the low result register, then the high one; the reading
  // is the module's: 16 to 600 cm, else -1, and -1 when a read failed.
  void take_ranger_read(const replay::entry &e, std::uint64_t t) {
    const int fd = arg(e, 0);
    const auto address = ranger_at_.find(fd);
    const robot::rangers::ranger_entry *ranger =
        address == ranger_at_.end() ? nullptr : robot::rangers::ranger_at(address->second);
    if (ranger == nullptr) {
      return;
    }
    if (arg(e, 1) == ranger_registers::kResultLow) {
      low_[fd] = int_of(e.result);
      return;
    }
    if (arg(e, 1) != ranger_registers::kResultHigh) {
      return;  // the identification
    }
    const auto low = low_.find(fd);
    const int high = int_of(e.result);
    const int raw = low == low_.end() || low->second < 0 || high < 0 ? -1 : (high & 0xFF) * 256 + (low->second & 0xFF);
    const int cm = raw >= ranger_registers::kNearestCm && raw <= ranger_registers::kFarthestCm ? raw : -1;
    low_.erase(fd);
    write(ranger_topic(*ranger), mcap_schemas::ranger_reading(), t,
          {{"timestamp", stamp(t)}, {"thread", e.thread}, {"ranger", ranger->name}, {"address", ranger->address},
           {"cm", cm}, {"raw", raw}});
  }

  void take_outside_command(const replay::entry &e, std::uint64_t t) {
    std::string command;
    json argv = json::array();
    if (e.call == "system") {
      command = e.args.is_array() && !e.args.empty() && e.args[0].is_string() ? e.args[0].get<std::string>() : "";
    } else {
      // outside_run: the program and its arguments.
      const json &words = e.args.is_array() && e.args.size() == 1 && e.args[0].is_array() ? e.args[0] : e.args;
      for (const json &w : words.is_array() ? words : json::array()) {
        const std::string word = w.is_string() ? w.get<std::string>() : w.dump();
        argv.push_back(word);
        command += (command.empty() ? "" : " ") + word;
      }
    }
    const bool photographed = take_photograph(e, t);
    const int status = int_of(e.result);
    const bool exited = status >= 0 && (status & 0x7F) == 0;
    const bool signalled = status >= 0 && !exited && (status & 0x7F) != 0x7F;
    write("/outside", mcap_schemas::outside_command(), t,
          {{"timestamp", stamp(t)}, {"thread", e.thread}, {"command", command}, {"argv", argv}, {"status", status},
           {"exit_status", exited ? (status >> 8) & 0xFF : -1}, {"signal", signalled ? status & 0x7F : 0},
           {"photograph", photographed}});
  }

  bool take_photograph(const replay::entry &e, std::uint64_t t) {
    if (!e.photograph.is_object()) {
      return false;
    }
    const auto text = e.photograph.find("base64");
    std::vector<std::uint8_t> bytes;
    std::string format;
    if (text == e.photograph.end() || !text->is_string() ||
        !robot_record::base64_decode(text->get<std::string>(), &bytes) || (format = image_format(bytes)).empty()) {
      ++done_->photographs_left_out;
      return false;
    }
    write("/camera/photo", mcap_schemas::compressed_image(), t,
          {{"timestamp", stamp(t)}, {"frame_id", "camera"}, {"data", text->get<std::string>()}, {"format", format}});
    return true;
  }

  void take_console_line(const replay::entry &e, std::uint64_t t) {
    const std::string &line = e.console;
    int level = 2;  // INFO
    if (starts_with(line, "patrol: failsafe: ")) {
      level = 3;  // WARNING
    } else if (starts_with(line, "patrol not started: ") || starts_with(line, "failed to open")) {
      level = 4;  // ERROR
    }
    write("/console", mcap_schemas::log(), t,
          {{"timestamp", stamp(t)}, {"level", level}, {"message", line},
           {"name", "thread " + std::to_string(e.thread)}, {"file", file_name_}, {"line", e.line}});
    for (const event_line &kind : kEventLines) {
      if (starts_with(line, kind.start)) {
        write("/events", mcap_schemas::run_event(), t,
              {{"timestamp", stamp(t)}, {"thread", e.thread}, {"kind", kind.kind},
               {"text", line.substr(std::char_traits<char>::length(kind.start))}});
        break;
      }
    }
  }

  const replay::record_file &record_;
  const room &where_;
  mcap::writer mcap_;
  outcome *done_;
  std::string file_name_;
  std::uint64_t epoch_ns_ = 0;
  std::string frame_id_;
  std::map<std::string, std::uint16_t> schemas_;
  std::map<std::string, std::uint16_t> channels_;
  std::map<int, board_frames::assembler> sent_;
  std::map<int, board_frames::assembler> received_;
  std::map<int, std::string> last_query_;  // by serial descriptor: the query sent last, or ""
  std::map<int, int> ranger_at_;           // I2C descriptor to address
  std::map<int, int> low_;                 // by descriptor: the low result register of the ranging under way
};

}  // namespace

bool convert(const replay::record_file &record, const room &where, std::FILE *out, outcome *done) {
  return converter(record, where, out, done).run();
}

}  // namespace record_mcap
