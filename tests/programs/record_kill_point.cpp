// A kill point for a recorded program: with ROBOT_TEST_KILL_AFTER="CALL N"
// the program dies of SIGKILL right after its record holds its Nth entry of
// CALL ("serialPutchar 10": between the third and fourth bytes of the
// second frame sent), so that a test gets the record of a run that died at
// a point it chose, the same at every run. The recorder writes out each
// entry before it tells this hook, as a run's record stands when it dies
// just after its flush; what a crash loses beyond that is only the buffer.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

struct kill_point {
  std::string call;
  long count = 0;  // 0: none
};

kill_point from_environment() {
  kill_point k;
  const char *text = std::getenv("ROBOT_TEST_KILL_AFTER");
  if (text == nullptr) {
    return k;
  }
  const char *space = std::strchr(text, ' ');
  if (space == nullptr) {
    return k;
  }
  k.call.assign(text, space);
  k.count = std::strtol(space + 1, nullptr, 10);
  return k;
}

}  // namespace

extern "C" void robot_record_test_entry_written(const char *call) {
  static const kill_point point = from_environment();
  static long seen = 0;
  if (point.count > 0 && point.call == call && ++seen == point.count) {
    kill(getpid(), SIGKILL);
    for (;;) {
      pause();
    }
  }
}
