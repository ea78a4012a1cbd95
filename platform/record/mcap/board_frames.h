// The board's frames in a record's bytes: the serial bytes a program put on
// the line and those it read, put back together into frames the way the
// link reads them (a byte with its top bit set starts a frame, anew if one
// was under way; six more make it whole), and decoded.
#ifndef ROBOT_PLATFORM_RECORD_MCAP_BOARD_FRAMES_H
#define ROBOT_PLATFORM_RECORD_MCAP_BOARD_FRAMES_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace board_frames {

// The three signed 16-bit values of a whole frame.
std::array<std::int16_t, 3> decode(const std::array<std::uint8_t, 7> &frame);

// A board command's name ("straight", "get_batt", ...), "" for a code the
// board does not have.
const char *command_name(int cmd);
// Whether the command asks the board for a reply.
bool is_query(int cmd);

// One direction of one line.
class assembler {
 public:
  // The frame this byte completes, if any.
  std::optional<std::array<std::int16_t, 3>> take(std::uint8_t byte);
  // A failed read or a line opened or closed: what was under way is lost.
  void drop() { got_.clear(); }

 private:
  std::vector<std::uint8_t> got_;
};

}  // namespace board_frames

#endif
