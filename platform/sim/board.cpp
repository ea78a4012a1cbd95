#include "platform/sim/board.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "platform/sim/sim.h"

namespace sim::board {
namespace {

constexpr std::int64_t kDefaultLatencyUs = 5000;
// Channel 6 until something sets it: quiet, far from the over condition
// (below 400), so that a scenario that says nothing of it patrols.
constexpr arduino_packet kQuietChannel6{0, 0, 1000};

// A byte on its way to the host, with the thread whose query it answers
// (0 for noise) and whether it ends that reply.
struct wire_byte {
  std::uint8_t value;
  int answers;
  bool ends_reply;
};

struct state {
  bool connected = true;
  bool answering = true;
  bool reading = true;
  bool open = false;
  // The device went away while open: like a hung-up tty, the descriptor
  // keeps failing until it is closed and the device opened again.
  bool hung_up = false;
  int baud = 0;
  std::int64_t latency_us = kDefaultLatencyUs;
  std::int64_t boot_us = 0;
  std::int64_t booted_at_us = 0;
  int reply_cut = 7;
  std::vector<std::uint8_t> reply_prefix;  // put on the line just ahead of each reply
  double garble_percent = 0;               // chance of a stray byte ahead of each reply byte
  std::uint64_t garble_draw = 0x2545F4914F6CDD1DULL;

  std::array<arduino_packet, 2> channels{kQuietChannel6, arduino_packet{}};  // channels 6 and 7
  arduino_packet dist{};
  std::int16_t batt = 0;

  int motion = board_run_state::kIdle;
  std::int64_t move_end_us = 0;
  int io = 0;
  int led = 0;
  int pato = 0;
  int shots = 0;

  std::vector<std::uint8_t> partial;  // bytes of a request frame so far
  std::vector<command> received;
  std::vector<std::uint8_t> received_bytes;
  // Bytes on their way to the host by arrival time (equal times keep the
  // order they were sent in), and those that have arrived, in order.
  std::multimap<std::int64_t, wire_byte> in_flight;
  std::deque<wire_byte> arrived;
  bool keep_events = false;
  std::vector<line_event> events;
  std::map<int, std::function<void(const command &)>> observers;
  int next_observer = 1;
};

state s;

std::int16_t wire(int value) { return static_cast<std::int16_t>(value & 0xFFFF); }

// Board units: speed in cm or degrees per second.
std::int64_t move_time_us(int speed, int amount) {
  if (speed <= 0) {
    return 0;
  }
  return static_cast<std::int64_t>(std::abs(amount)) * 1000000 / speed;
}

void start_move(int motion, int speed, int amount) {
  s.motion = motion;
  s.move_end_us = now_us() + move_time_us(speed, amount);
}

// Moves what has reached the host by now into the arrived queue: each byte
// once, so counting and taking cost constant time apart from this.
void land() {
  const auto due_end = s.in_flight.upper_bound(now_us());
  for (auto it = s.in_flight.begin(); it != due_end; ++it) {
    s.arrived.push_back(it->second);
  }
  s.in_flight.erase(s.in_flight.begin(), due_end);
}

void deliver(const std::vector<std::uint8_t> &bytes, std::int64_t t_us, int answers = 0) {
  const bool here_at_once = t_us <= now_us();
  if (here_at_once) {
    // Behind everything that has arrived, and ahead of all still in flight,
    // which is due later.
    land();
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const wire_byte b{bytes[i], answers, answers != 0 && i + 1 == bytes.size()};
    if (here_at_once) {
      s.arrived.push_back(b);
    } else {
      s.in_flight.emplace_hint(s.in_flight.end(), t_us, b);
    }
  }
}

void note_event(line_event::what what, int cmd) {
  if (s.keep_events) {
    s.events.push_back({now_us(), current_thread(), what, cmd});
  }
}

bool line_up() { return s.open && s.connected && !s.hung_up; }

// xorshift64: the board's own noise, the same in every run.
std::uint64_t next_garble() {
  std::uint64_t x = s.garble_draw;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return s.garble_draw = x;
}

void reply(int cmd, int val1, int val2) {
  if (!s.answering || now_us() < s.booted_at_us + s.boot_us) {
    return;
  }
  const arduino_frame frame = arduino_encode1(arduino_encode2({wire(cmd), wire(val1), wire(val2)}));
  const auto kept = static_cast<std::size_t>(std::clamp(s.reply_cut, 0, 7));
  const std::int64_t at = now_us() + s.latency_us;
  std::vector<std::uint8_t> stray = s.reply_prefix;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < kept; ++i) {
    if (s.garble_percent > 0 && static_cast<double>(next_garble() % 10000) < s.garble_percent * 100) {
      stray.push_back(static_cast<std::uint8_t>(next_garble() >> 24));
    }
    if (!stray.empty() && bytes.empty()) {
      deliver(stray, at);  // noise: nobody's reply
    } else if (!stray.empty()) {
      bytes.insert(bytes.end(), stray.begin(), stray.end());
    }
    stray.clear();
    bytes.push_back(frame[i]);
  }
  deliver(bytes, at, current_thread());
}

void act(const arduino_packet &p) {
  s.received.push_back({now_us(), p.cmd, p.val1, p.val2, current_thread()});
  note_event(line_event::frame, p.cmd);
  for (const auto &[id, observer] : s.observers) {
    observer(s.received.back());
  }
  trace("board " + std::to_string(p.cmd) + " " + std::to_string(p.val1) + " " +
        std::to_string(p.val2));
  switch (p.cmd) {
    case board_command::kStop: start_move(board_run_state::kIdle, 0, 0); break;
    case board_command::kStraight: start_move(board_run_state::kStraight, p.val1, p.val2); break;
    case board_command::kRotate: start_move(board_run_state::kRotate, p.val1, p.val2); break;
    case board_command::kFourthMode: start_move(board_run_state::kFourthMode, p.val1, p.val2); break;
    case board_command::kShot: ++s.shots; break;
    case board_command::kSensor6: reply(s.channels[0].cmd, s.channels[0].val1, s.channels[0].val2); break;
    case board_command::kSensor7: reply(s.channels[1].cmd, s.channels[1].val1, s.channels[1].val2); break;
    case board_command::kIo: s.io = p.val1; break;
    case board_command::kLed: s.led = p.val1; break;
    case board_command::kGetRunState: {
      const auto left_ms = std::min<std::int64_t>(move_left_us() / 1000, INT16_MAX);
      reply(run_state(), static_cast<int>(left_ms), 0);
      break;
    }
    case board_command::kGetDist: reply(s.dist.cmd, s.dist.val1, 0); break;
    case board_command::kGetBatt: reply(s.batt, 0, 0); break;
    case board_command::kPato: s.pato = p.val1; break;
    default: break;  // not a code this board knows
  }
}

}  // namespace

void reset() { s = state{}; }

void set_connected(bool connected) {
  if (!connected && s.open) {
    // What was on its way is lost with the device.
    s.hung_up = true;
    s.in_flight.clear();
    s.arrived.clear();
    s.partial.clear();
  }
  s.connected = connected;
}
void set_answering(bool answering) { s.answering = answering; }
void set_reading(bool reading) { s.reading = reading; }
void set_latency_us(std::int64_t latency_us) { s.latency_us = latency_us; }
void set_boot_us(std::int64_t boot_us) { s.boot_us = boot_us; }
void set_reply_cut(int bytes) { s.reply_cut = bytes; }
void set_reply_prefix(const std::vector<std::uint8_t> &bytes) { s.reply_prefix = bytes; }
void set_garble_percent(double percent) { s.garble_percent = percent; }
void send_raw(const std::vector<std::uint8_t> &bytes) { deliver(bytes, now_us()); }

void set_channel(int channel, int x, int y, int z) {
  if (channel == 6 || channel == 7) {
    s.channels[static_cast<std::size_t>(channel - 6)] = {wire(x), wire(y), wire(z)};
  }
}
void set_dist(int first, int second) { s.dist = {wire(first), wire(second), 0}; }
void set_batt(int hundredths) { s.batt = wire(hundredths); }
int add_observer(std::function<void(const command &)> observer) {
  const int id = s.next_observer++;
  s.observers.emplace(id, std::move(observer));
  return id;
}
void remove_observer(int id) { s.observers.erase(id); }
void keep_line_events(bool keep) { s.keep_events = keep; }
const std::vector<line_event> &line_events() { return s.events; }

bool is_open() { return s.open; }
int baud() { return s.baud; }
const std::vector<command> &received() { return s.received; }
const std::vector<std::uint8_t> &received_bytes() { return s.received_bytes; }
int run_state() { return now_us() < s.move_end_us ? s.motion : board_run_state::kIdle; }
std::int64_t move_left_us() { return std::max<std::int64_t>(0, s.move_end_us - now_us()); }
int io() { return s.io; }
int led() { return s.led; }
int pato() { return s.pato; }
int shots() { return s.shots; }

bool host_open(int baud) {
  if (!s.connected) {
    return false;
  }
  // Opening the port resets the board: it forgets a half-received frame and
  // boots before it answers again.
  s.open = true;
  s.hung_up = false;
  s.baud = baud;
  s.partial.clear();
  s.booted_at_us = now_us();
  return true;
}

void host_close() {
  s.open = false;
  s.hung_up = false;
}

bool host_can_put() { return s.reading || !line_up(); }

void host_put(std::uint8_t byte) {
  if (!line_up()) {
    return;
  }
  s.received_bytes.push_back(byte);
  if (s.partial.empty() && (byte & 0x80) == 0) {
    return;  // not a start byte: the board waits for one
  }
  s.partial.push_back(byte);
  if (s.partial.size() == 7) {
    arduino_frame frame{};
    std::copy(s.partial.begin(), s.partial.end(), frame.begin());
    s.partial.clear();
    act(arduino_decode2(arduino_decode1(frame)));
  }
}

int host_available() {
  if (!line_up()) {
    return -1;
  }
  land();
  return static_cast<int>(std::min<std::size_t>(s.arrived.size(), INT32_MAX));
}

int host_take() {
  if (host_available() <= 0) {
    return -1;
  }
  const wire_byte byte = s.arrived.front();
  s.arrived.pop_front();
  if (byte.ends_reply) {
    note_event(byte.answers == current_thread() ? line_event::own_reply_taken : line_event::other_reply_taken, 0);
  }
  return byte.value;
}

}  // namespace sim::board
