#include "platform/record/mcap/board_frames.h"

#include <algorithm>

#include "link/board_codes.h"

namespace board_frames {
namespace {

constexpr std::uint8_t kStartBit = 0x80;

struct named {
  int cmd;
  const char *name;
  bool query;
};

constexpr named kCommands[] = {
    {board_command::kStop, "stop", false},
    {board_command::kStraight, "straight", false},
    {board_command::kRotate, "rotate", false},
    {board_command::kFourthMode, "fourth_mode", false},
    {board_command::kShot, "shot", false},
    {board_command::kSensor6, "sensor6", true},
    {board_command::kSensor7, "sensor7", true},
    {board_command::kIo, "io", false},
    {board_command::kLed, "led", false},
    {board_command::kGetRunState, "get_run_state", true},
    {board_command::kGetDist, "get_dist", true},
    {board_command::kGetBatt, "get_batt", true},
    {board_command::kPato, "pato", false},
};

const named *find(int cmd) {
  for (const named &n : kCommands) {
    if (n.cmd == cmd) {
      return &n;
    }
  }
  return nullptr;
}

}  // namespace

// Seven bits of each byte, 49 in all: the six bytes of the values, high
// byte first, and one bit to spare at the end.
std::array<std::int16_t, 3> decode(const std::array<std::uint8_t, 7> &frame) {
  std::uint64_t bits = 0;
  for (const std::uint8_t byte : frame) {
    bits = bits << 7 | (byte & 0x7F);
  }
  bits >>= 1;
  const auto value = [bits](int i) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits >> (32 - 16 * i))); };
  return {value(0), value(1), value(2)};
}

const char *command_name(int cmd) {
  const named *n = find(cmd);
  return n != nullptr ? n->name : "";
}

bool is_query(int cmd) {
  const named *n = find(cmd);
  return n != nullptr && n->query;
}

std::optional<std::array<std::int16_t, 3>> assembler::take(std::uint8_t byte) {
  if ((byte & kStartBit) != 0) {
    got_.assign(1, byte);
  } else if (!got_.empty()) {
    got_.push_back(byte);
  }
  if (got_.size() < 7) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 7> frame{};
  std::copy(got_.begin(), got_.end(), frame.begin());
  got_.clear();
  return decode(frame);
}

}  // namespace board_frames
