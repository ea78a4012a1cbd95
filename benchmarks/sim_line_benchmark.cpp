// The simulated line under noise: N bytes put on the line at once, then
// counted and taken one by one through the seam, as arduino_clear does.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/sim/board.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"

namespace {

void drain_noise(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> noise(count);
  for (std::size_t i = 0; i < count; ++i) {
    noise[i] = static_cast<std::uint8_t>(i * 13);
  }
  for (auto _ : state) {
    state.PauseTiming();
    sim::reset();
    const int fd = serialOpen(sim::board::kDevice, 115200);
    sim::board::send_raw(noise);
    state.ResumeTiming();
    while (serialDataAvail(fd) > 0) {
      benchmark::DoNotOptimize(serialGetchar(fd));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(drain_noise)->Arg(10000)->Arg(80000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
