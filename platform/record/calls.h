// The catalogue of what a record holds: every call that crosses the seam,
// every sleep, outside command and signal wait, and the record's own
// entries, each once, with the name records give it, its arguments' names
// and the kind of its result. The recorder's wraps note calls by these
// entries, the replay answers them by the same entries and checks a
// recorded result against its range, and a record's lines are described
// with them. Adding a call to the seam is one entry here.
#ifndef ROBOT_PLATFORM_RECORD_CALLS_H
#define ROBOT_PLATFORM_RECORD_CALLS_H

#include <climits>
#include <string>
#include <vector>

namespace robot_record {

enum class result_kind {
  none,        // the call gives nothing
  whole,       // a whole number from least to most
  wait_and_signal,  // sigwait: [its status, the signal it took]
};

struct call_entry {
  const char *name;
  const char *args;  // the arguments' names, as a reader of a record sees them
  result_kind result;
  long long least;
  long long most;
};

namespace calls {

// GPIO.
inline constexpr call_entry wiringPiSetupGpio{"wiringPiSetupGpio", "", result_kind::whole, -1, 0};
inline constexpr call_entry pinMode{"pinMode", "pin, mode", result_kind::none, 0, 0};
inline constexpr call_entry pullUpDnControl{"pullUpDnControl", "pin, pud", result_kind::none, 0, 0};
inline constexpr call_entry digitalRead{"digitalRead", "pin", result_kind::whole, 0, 1};
// I2C.
inline constexpr call_entry wiringPiI2CSetup{"wiringPiI2CSetup", "devId", result_kind::whole, -1, INT_MAX};
inline constexpr call_entry wiringPiI2CReadReg8{"wiringPiI2CReadReg8", "fd, reg", result_kind::whole, -1, 255};
inline constexpr call_entry wiringPiI2CWriteReg8{"wiringPiI2CWriteReg8", "fd, reg, data", result_kind::whole, -1, 0};
// Serial.
inline constexpr call_entry serialOpen{"serialOpen", "device, baud", result_kind::whole, -1, INT_MAX};
inline constexpr call_entry serialClose{"serialClose", "fd", result_kind::none, 0, 0};
inline constexpr call_entry serialDataAvail{"serialDataAvail", "fd", result_kind::whole, -1, INT_MAX};
inline constexpr call_entry serialGetchar{"serialGetchar", "fd", result_kind::whole, -1, 255};
// A byte the backend lost has the result -1 (line_state.h); others none.
inline constexpr call_entry serialPutchar{"serialPutchar", "fd, byte", result_kind::none, 0, 0};
// Threads and locks: a thread's making is noted before it can start (with
// the number it will have) and after (with the result).
inline constexpr call_entry piThreadCreate{"piThreadCreate", "thread", result_kind::none, 0, 0};
inline constexpr call_entry piThreadCreated{"piThreadCreated", "thread", result_kind::whole, 0, INT_MAX};
inline constexpr call_entry piLock{"piLock", "key", result_kind::none, 0, 0};
inline constexpr call_entry piUnlock{"piUnlock", "key", result_kind::none, 0, 0};
// Time.
inline constexpr call_entry millis{"millis", "", result_kind::whole, 0, UINT_MAX};
inline constexpr call_entry usleep{"usleep", "microseconds", result_kind::none, 0, 0};
// Outside programs: their wait status.
inline constexpr call_entry system{"system", "command", result_kind::whole, INT_MIN, INT_MAX};
inline constexpr call_entry outside_run{"outside_run", "program and its arguments", result_kind::whole, INT_MIN,
                                        INT_MAX};
// The patrol's signal watcher.
inline constexpr call_entry sigwait{"sigwait", "", result_kind::wait_and_signal, 0, INT_MAX};

}  // namespace calls

// Every call above, in that order.
const std::vector<const call_entry *> &all_calls();
// The call of that name, or nullptr.
const call_entry *call_named(const std::string &name);

// The record's entries that are no call: a line printed, the run's end, and
// the recorder stopping at its size limit.
constexpr const char *kConsoleEntry = "console";
constexpr const char *kEndEntry = "end";
constexpr const char *kStoppedEntry = "stopped";

}  // namespace robot_record

#endif
