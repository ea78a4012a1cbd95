// Linked into the programs built for the simulated robot, not into the
// tests: it tells the sim that a whole program runs here, so that a run
// without an end line still ends (a test ends its runs itself).
#include "platform/sim/start.h"

namespace {
struct program_marker {
  program_marker() { sim::detail::this_is_a_program(); }
};
const program_marker marker;
}  // namespace
