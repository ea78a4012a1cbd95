// What a fuzz target does when one of its invariants breaks: one line naming
// the target and the invariant, then abort, so that libFuzzer keeps the input
// as a reproducer and tests/fuzz/run.sh shows the line.
#ifndef ROBOT_TESTS_FUZZ_INVARIANT_H
#define ROBOT_TESTS_FUZZ_INVARIANT_H

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void broken(const std::string &what) {
  std::fprintf(stderr, "%s: invariant broken: %s\n", program_invocation_short_name, what.c_str());
  std::abort();
}

// A fixed text costs nothing while the invariant holds; where a check in a
// loop needs a composed message, write `if (!ok) broken(...)` so that the
// message is only made when it breaks.
inline void check(bool ok, const char *what) {
  if (!ok) {
    broken(what);
  }
}

inline void check(bool ok, const std::string &what) {
  if (!ok) {
    broken(what);
  }
}

#endif
