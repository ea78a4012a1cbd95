// The simulated clock, the scheduled actions and the trace.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/record/record.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/sim/threads.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"

namespace sim {
namespace {

constexpr std::int64_t kNever = INT64_MAX;

// Atomic, so that a thread outside the turns (the patrol's signal watcher,
// the recorder's flusher) may read the time it records; the turns order the
// rest.
std::atomic<std::int64_t> clock_us{0};
std::int64_t end_us = kNever;
std::int64_t deadline_us = kNever;
// Actions by time; those of one time run in the order they were scheduled.
std::multimap<std::int64_t, std::function<void()>> actions;
std::FILE *trace_file = nullptr;

}  // namespace

namespace detail {

[[noreturn]] void end_run(const char *why, int status) {
  world::finish_run();
  robot_record::finish(why);
  std::fflush(nullptr);
  std::_Exit(status);
}

void reset_clock() {
  clock_us = 0;
  end_us = kNever;
  deadline_us = kNever;
  actions.clear();
}
}  // namespace detail

std::int64_t now_us() { return clock_us.load(std::memory_order_relaxed); }

void at_us(std::int64_t t_us, std::function<void()> action) {
  actions.emplace(t_us, std::move(action));
}

void set_end_us(std::int64_t t_us) { end_us = t_us; }
void set_deadline_us(std::int64_t t_us) {
  detail::note_deadline_owner();
  deadline_us = t_us;
}

namespace detail {

clock_stop run_clock_to(std::int64_t target_us) {
  for (;;) {
    const std::int64_t next_action = actions.empty() ? kNever : actions.begin()->first;
    const std::int64_t stop = std::min({next_action, end_us, deadline_us});
    if (stop > target_us) {
      break;
    }
    clock_us.store(std::max(now_us(), stop), std::memory_order_relaxed);
    if (stop == end_us) {
      // Said, so that a run the scenario stopped is told from one that
      // stopped by itself; the sim's own voice, on standard error.
      std::fprintf(stderr, "sim: the run ended at %lld.%03lld s: the scenario's end\n",
                   static_cast<long long>(clock_us / 1000000), static_cast<long long>(clock_us % 1000000 / 1000));
      end_run("the scenario's end", 0);
    }
    if (stop == deadline_us) {
      deadline_us = kNever;
      return clock_stop::deadline;
    }
    auto action = std::move(actions.begin()->second);
    actions.erase(actions.begin());
    action();
  }
  clock_us.store(std::max(now_us(), target_us), std::memory_order_relaxed);
  return clock_stop::reached;
}

}  // namespace detail

bool set_trace_file(const std::string &path) {
  if (trace_file != nullptr) {
    std::fclose(trace_file);
  }
  trace_file = nullptr;
  if (path.empty()) {
    return true;
  }
  // Emptied once, then only appended to, so that other programs (the
  // stand-ins of outside commands in tests) may add their lines in order.
  std::FILE *empty = std::fopen(path.c_str(), "w");
  if (empty == nullptr) {
    return false;
  }
  std::fclose(empty);
  trace_file = std::fopen(path.c_str(), "a");
  return trace_file != nullptr;
}

void trace(const std::string &what) {
  if (trace_file == nullptr) {
    return;
  }
  std::fprintf(trace_file, "%lld.%03lld %s\n", static_cast<long long>(now_us() / 1000000),
               static_cast<long long>(now_us() % 1000000 / 1000), what.c_str());
  std::fflush(trace_file);
}

}  // namespace sim

// The seam's clock is the simulated one. A thread the scheduler does not know
// yet joins it first, so that it reads the clock only in its turn.
extern "C" unsigned int millis(void) {
  sim::detail::ensure_started();
  sim::detail::enter();
  return static_cast<unsigned int>(sim::now_us() / 1000);
}
