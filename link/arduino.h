// The serial link to the controller board and the frame that carries every
// message on it, in both directions.
//
// A message is three signed 16-bit values. On the wire it is seven bytes: the
// values, high byte first, packed seven bits to a byte behind a start byte
// whose top bit is set; no other byte of a frame has its top bit set.
#ifndef ROBOT_LINK_ARDUINO_H
#define ROBOT_LINK_ARDUINO_H

#include <array>
#include <cstdint>

struct arduino_packet {
  std::int16_t cmd;
  std::int16_t val1;
  std::int16_t val2;
};

using arduino_payload = std::array<std::uint8_t, 6>;
using arduino_frame = std::array<std::uint8_t, 7>;

// Opens "/dev/ttyACM0" at 115200 baud and drops what is already waiting.
// 0 when open, -1 (after "failed to open Arduino") when not.
int arduino_open();
void arduino_close();
// Drops every byte already waiting; never waits for more.
void arduino_clear();
// Takes one frame from the bytes already waiting, skipping bytes that cannot
// start one. A byte with its top bit set inside a frame starts the frame
// anew (the bytes before it were no frame). 0 when a frame was taken, -1
// when no whole frame was waiting.
int arduino_read(arduino_frame *frame);
void arduino_write(const arduino_frame &frame);

// The codec: byte order (2) and seven-bit packing (1). Pure functions.
arduino_payload arduino_encode2(const arduino_packet &packet);
arduino_frame arduino_encode1(const arduino_payload &payload);
arduino_payload arduino_decode1(const arduino_frame &frame);
arduino_packet arduino_decode2(const arduino_payload &payload);

void arduino_send(arduino_packet packet);
// 0 when a reply was taken into *packet; -1, with *packet untouched, if not.
int arduino_receive(arduino_packet *packet);

#endif
