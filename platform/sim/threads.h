// The simulated robot's scheduler, as the rest of the sim backend sees it.
#ifndef ROBOT_PLATFORM_SIM_THREADS_H
#define ROBOT_PLATFORM_SIM_THREADS_H

#include <cstdint>

namespace sim::detail {

// Makes the calling thread the running thread: the first thread to call is
// thread 1; a thread the scheduler does not know (neither the first nor made
// by piThreadCreate) joins and waits for its turn. Every thread and lock call
// begins with it; the device calls reach it only when the board records a
// frame or a reply.
void ensure_thread_known();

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
