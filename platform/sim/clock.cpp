// The simulated clock and its scheduled actions (clock.h), the end of a run,
// and the trace.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/record/record.h"
#include "platform/sim/clock.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/sim/threads.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"

namespace sim {
namespace {
std::FILE *trace_file = nullptr;
}  // namespace

namespace detail {

sim_clock &the_clock() {
  static sim_clock *const clock = new sim_clock;  // never destroyed: read while the process exits
  return *clock;
}

[[noreturn]] void end_run(const char *why, int status) {
  world::finish_run();
  robot_record::finish(why);
  say_how_to_run_again();
  std::fflush(nullptr);
  std::_Exit(status);
}

void reset_clock() {
  sim_clock &c = the_clock();
  c.now_us = 0;
  c.end_us = kNever;
  c.deadline_us = kNever;
  c.actions.clear();
}
}  // namespace detail

std::int64_t now_us() { return detail::the_clock().now_us.load(std::memory_order_relaxed); }

void at_us(std::int64_t t_us, std::function<void()> action) {
  detail::the_clock().actions.emplace(t_us, std::move(action));
}

void set_end_us(std::int64_t t_us) {
  detail::the_clock().end_us = t_us;
  detail::the_clock().end_is_default = false;
}
void set_default_end_us(std::int64_t t_us) {
  set_end_us(t_us);
  detail::the_clock().end_is_default = true;
}
void set_deadline_us(std::int64_t t_us) {
  detail::note_deadline_owner();
  detail::the_clock().deadline_us = t_us;
}

namespace detail {

clock_stop run_clock_to(std::int64_t target_us) {
  sim_clock &c = the_clock();
  for (;;) {
    const std::int64_t next_action = c.actions.empty() ? kNever : c.actions.begin()->first;
    const std::int64_t stop = std::min({next_action, c.end_us, c.deadline_us});
    if (stop > target_us) {
      break;
    }
    c.now_us.store(std::max(now_us(), stop), std::memory_order_relaxed);
    if (stop == c.end_us) {
      // Said, so that a run the scenario stopped is told from one that
      // stopped by itself; the sim's own voice, on standard error.
      std::fprintf(stderr, "sim: the run ended at %lld.%03lld s: %s\n", static_cast<long long>(now_us() / 1000000),
                   static_cast<long long>(now_us() % 1000000 / 1000),
                   c.end_is_default ? "the default end of a run with no end line" : "the scenario's end");
      end_run("the scenario's end", 0);
    }
    if (stop == c.deadline_us) {
      c.deadline_us = kNever;
      return clock_stop::deadline;
    }
    auto action = std::move(c.actions.begin()->second);
    c.actions.erase(c.actions.begin());
    action();
  }
  c.now_us.store(std::max(now_us(), target_us), std::memory_order_relaxed);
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
  sim::detail::ensure_thread_known();
  return static_cast<unsigned int>(sim::now_us() / 1000);
}
