#include "link/arduino.h"

#include <cstdio>

#include "platform/wiring.h"

namespace {

constexpr const char *kDevice = "/dev/ttyACM0";
constexpr int kBaud = 115200;
constexpr std::uint8_t kStartBit = 0x80;

// The one serial descriptor. 0 until the open, then whatever serialOpen gave.
int fd = 0;

// Drops waiting bytes until none is counted. A failed read ends the drain, so
// a device that keeps reporting bytes it cannot deliver does not spin here.
void drain() {
  while (serialDataAvail(fd) > 0) {
    if (serialGetchar(fd) < 0) {
      return;
    }
  }
}

}  // namespace

int arduino_open() {
  fd = serialOpen(kDevice, kBaud);
  if (fd < 0) {
    std::puts("failed to open Arduino");
    return -1;
  }
  drain();
  std::puts("Arduino opened");
  return 0;
}

void arduino_close() {
  serialClose(fd);
  std::puts("Arduino closed");
}

void arduino_clear() { drain(); }

int arduino_read(arduino_frame *frame) {
  while (serialDataAvail(fd) > 6) {
    const int first = serialGetchar(fd);
    if (first < 0) {
      return -1;
    }
    if ((first & kStartBit) == 0) {
      continue;  // cannot start a frame: dropped
    }
    arduino_frame taken{};
    taken[0] = static_cast<std::uint8_t>(first);
    for (std::size_t i = 1; i < taken.size();) {
      const int byte = serialGetchar(fd);
      if (byte < 0) {
        return -1;  // the device failed inside the frame: no frame was taken
      }
      if ((byte & kStartBit) != 0) {
        // Only a frame's first byte has its top bit set: what came before
        // this one was no frame (noise, or a reply cut short), and this one
        // starts the next, if the rest of it is waiting.
        if (serialDataAvail(fd) < 6) {
          return -1;
        }
        taken[0] = static_cast<std::uint8_t>(byte);
        i = 1;
        continue;
      }
      taken[i++] = static_cast<std::uint8_t>(byte);
    }
    *frame = taken;
    return 0;
  }
  return -1;
}

void arduino_write(const arduino_frame &frame) {
  for (const std::uint8_t byte : frame) {
    serialPutchar(fd, byte);
  }
}

arduino_payload arduino_encode2(const arduino_packet &packet) {
  const auto high = [](std::int16_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  };
  const auto low = [](std::int16_t v) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
  };
  return {high(packet.cmd),  low(packet.cmd),  high(packet.val1),
          low(packet.val1), high(packet.val2), low(packet.val2)};
}

arduino_packet arduino_decode2(const arduino_payload &payload) {
  const auto join = [&payload](std::size_t i) {
    const auto bits = static_cast<std::uint16_t>(payload[i] << 8 | payload[i + 1]);
    return static_cast<std::int16_t>(bits);  // two's complement, as sent
  };
  return {join(0), join(2), join(4)};
}

arduino_frame arduino_encode1(const arduino_payload &p) {
  const auto b = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  return {b(0x80 | p[0] >> 1),
          b((p[0] << 6 & 0x40) | p[1] >> 2),
          b((p[1] << 5 & 0x60) | p[2] >> 3),
          b((p[2] << 4 & 0x70) | p[3] >> 4),
          b((p[3] << 3 & 0x78) | p[4] >> 5),
          b((p[4] << 2 & 0x7C) | p[5] >> 6),
          b(p[5] << 1 & 0x7E)};
}

arduino_payload arduino_decode1(const arduino_frame &f) {
  const auto b = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  return {b(f[0] << 1 | (f[1] >> 6 & 0x01)),
          b(f[1] << 2 | (f[2] >> 5 & 0x03)),
          b(f[2] << 3 | (f[3] >> 4 & 0x07)),
          b(f[3] << 4 | (f[4] >> 3 & 0x0F)),
          b(f[4] << 5 | (f[5] >> 2 & 0x1F)),
          b(f[5] << 6 | (f[6] >> 1 & 0x3F))};
}

void arduino_send(arduino_packet packet) {
  arduino_write(arduino_encode1(arduino_encode2(packet)));
}

int arduino_receive(arduino_packet *packet) {
  arduino_frame frame{};
  if (arduino_read(&frame) != 0) {
    return -1;
  }
  *packet = arduino_decode2(arduino_decode1(frame));
  return 0;
}
