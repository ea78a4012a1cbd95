// The simulated robot's scheduler, as the rest of the sim backend sees it.
#ifndef ROBOT_PLATFORM_SIM_THREADS_H
#define ROBOT_PLATFORM_SIM_THREADS_H

#include <cstdint>

namespace sim::detail {

enum class clock_stop { reached, deadline };
// Moves the clock to target_us, running the scheduled actions due on the
// way; ends the process at the end time. Stops early at a test's deadline.
// Only the scheduler calls it, when no thread can run at the current time.
clock_stop run_clock_to(std::int64_t target_us);

// Ends the process: the run's picture and record are finished first, and
// every stream is flushed. why goes into the record's end.
[[noreturn]] void end_run(const char *why, int status);

// The clock at 0, with no end time, deadline or scheduled action.
void reset_clock();

// Makes the calling thread the running thread: the first thread to call is
// thread 1; a thread the scheduler does not know (neither the first nor made
// by piThreadCreate) joins and waits for its turn. Every thread and lock call
// begins with it; the device calls reach it only when the board records a
// frame or a reply.
void enter();

// The calling thread sleeps: it gives the turn away until the clock reaches
// now + us. Throws deadline_reached in the thread that set the deadline.
void sleep_us(std::int64_t us);

// Ends every thread but the caller, frees the locks, and starts the choice
// of wake-up order anew from the seed.
void reset_threads();

// The calling thread is the one that learns of a test's deadline.
void note_deadline_owner();

// Read from ROBOT_SIM_SEED at start; tests set it through sim::set_seed.
void set_seed_from_environment();

}  // namespace sim::detail

#endif
