// The simulated clock: one state object, the time and the actions scheduled
// on it, as a simulator keeps its clock beside its queue of timed tasks.
//
// The clock moves only in run_clock_to, which the scheduler (threads.cpp)
// calls when no thread can run at the current time. So the scenario's timed
// actions, a test's at_us actions and the end of a run all run on the thread
// that is handing the turn over, with the scheduler's mutex held; an action
// must therefore not sleep, lock or make a thread (it sets devices' values).
#ifndef ROBOT_PLATFORM_SIM_CLOCK_H
#define ROBOT_PLATFORM_SIM_CLOCK_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace sim::detail {

constexpr std::int64_t kNever = INT64_MAX;

struct sim_clock {
  // Atomic, so that a thread outside the turns (the patrol's signal watcher,
  // the recorder's flusher) may read the time it records; the turns order
  // every other access.
  std::atomic<std::int64_t> now_us{0};
  std::int64_t end_us = kNever;       // the scenario's end: the process ends there
  bool end_is_default = false;        // the end is the default's, no end line's
  std::int64_t deadline_us = kNever;  // a test's deadline
  // By time; the actions of one time run in the order they were scheduled.
  std::multimap<std::int64_t, std::function<void()>> actions;
};

sim_clock &the_clock();

enum class clock_stop { reached, deadline };
// Moves the clock to target_us, running the scheduled actions due on the
// way; ends the process at the end time. Stops early at a test's deadline.
clock_stop run_clock_to(std::int64_t target_us);

// Ends the process: the run's picture and record are finished first, the
// line to run it again is said (in a program), and every stream is flushed.
// why goes into the record's end.
[[noreturn]] void end_run(const char *why, int status);

// The clock at 0, with no end time, deadline or scheduled action.
void reset_clock();

}  // namespace sim::detail

#endif
