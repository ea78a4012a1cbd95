// Frame codec speed: one packet to a frame, and one frame back.
#include <benchmark/benchmark.h>

#include "link/arduino.h"

namespace {

void encode(benchmark::State &state) {
  arduino_packet packet{3, 5, -10};
  for (auto _ : state) {
    benchmark::DoNotOptimize(packet);
    arduino_frame frame = arduino_encode1(arduino_encode2(packet));
    benchmark::DoNotOptimize(frame);
    ++packet.val1;
  }
}

void decode(benchmark::State &state) {
  // The packet {3, 5, -10} in encoded form; byte 4, 0x2F, holds the low bits of 5 and the top
  // three of -10.
  arduino_frame frame{0x80, 0x00, 0x60, 0x00, 0x2F, 0x7F, 0x6C};
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame);
    arduino_packet packet = arduino_decode2(arduino_decode1(frame));
    benchmark::DoNotOptimize(packet);
    // Changes the input each pass; the mask wraps 0x7F to 0, keeping the start byte's top bit
    // clear here.
    frame[4] = static_cast<std::uint8_t>((frame[4] + 1) & 0x7F);
  }
}

BENCHMARK(encode);
BENCHMARK(decode);

}  // namespace

BENCHMARK_MAIN();
