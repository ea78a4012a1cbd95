// The simulated robot's C++ interface, for tests and for the scenario file.
//
// Time: the clock starts at 0 and moves only when the code sleeps (usleep is
// wrapped at link time) or when a test advances it. Devices keep their state
// as plain values; scheduled actions change them at given times.
#ifndef ROBOT_PLATFORM_SIM_SIM_H
#define ROBOT_PLATFORM_SIM_SIM_H

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

// Every device back to its defaults, the clock to 0, nothing scheduled.
void reset();

std::int64_t now_us();
// What usleep does in the sim: the calling thread sleeps for us of simulated
// time; the clock moves when every thread sleeps or waits, running every
// scheduled action due on the way, in order.
void sleep_for_us(std::int64_t us);
// Runs an action when the clock reaches the absolute time t_us.
void at_us(std::int64_t t_us, std::function<void()> action);

// The process ends with status 0, output flushed, when the clock reaches t_us.
void set_end_us(std::int64_t t_us);
// The same, for the end a run gets when nothing else ends it: said as such
// when the run ends there.
void set_default_end_us(std::int64_t t_us);

// Thrown out of the sleep (or lock wait) of the thread that set the
// deadline when the clock would pass it, so that a test can stop a loop that
// never returns. Every other thread is held from then on, until reset().
struct deadline_reached {};
void set_deadline_us(std::int64_t t_us);

// Threads (piThreadCreate, piLock, piUnlock): one runs at a time and gives
// the turn away only when it sleeps, waits for a held lock or ends. Threads
// that wake at the same moment run in an order drawn from the seed
// (ROBOT_SIM_SEED, default 0); reset() starts that order anew.
void set_seed(std::uint64_t seed);
std::uint64_t seed();
// Off (0) by default: every sleep lengthened by up to this many percent, by
// a sequence drawn from the seed (ROBOT_SIM_STRETCH), so that a test can
// try interleavings beyond those of exact ties. The same seed and stretch
// give the same run.
void set_stretch_percent(int percent);
// The calling thread: 1 for the first, then in the order they were made.
int current_thread();
// How often the turn was given, and a digest of every hand-over (time and
// thread): two runs that interleave alike have equal digests.
std::uint64_t turns();
std::uint64_t schedule_digest();

// Outside commands (system) are run unless this says otherwise; the room
// sees each command line either way.
void run_outside_commands(bool run);

// Loads a scenario file (see the README for its format). Empty on success,
// otherwise a message naming the line at fault. *has_end tells whether the
// file has an end line.
std::string load_scenario(const std::string &path, bool *has_end = nullptr);

// How long a simulated program runs when nothing says when it ends.
constexpr std::int64_t kDefaultEndUs = 3600LL * 1000000;

// Appends a line "<seconds> <what>" to the trace file, when one is set.
void trace(const std::string &what);
// Empties the file and appends to it from then on; "" stops the trace.
// false when the file cannot be written.
bool set_trace_file(const std::string &path);

constexpr std::int64_t seconds(double s) { return static_cast<std::int64_t>(s * 1e6 + (s >= 0 ? 0.5 : -0.5)); }

}  // namespace sim

#endif
