// The flight recorder: with ROBOT_RECORD naming a file, every call that
// crosses the hardware seam (serial, I2C, GPIO, threads and locks), every
// sleep, every outside command and every console line goes into it, as JSON
// Lines (one object per line; the README lists the fields). Unset, nothing
// is recorded and a call costs one test of a flag.
//
// The programs are linked with -Wl,--wrap for the seam's calls (wraps.cpp);
// the sleeps and outside commands reach it from the backend that takes them
// (the sim's wrapped usleep and system, or linux_wraps.cpp on the robot).
#ifndef ROBOT_PLATFORM_RECORD_RECORD_H
#define ROBOT_PLATFORM_RECORD_RECORD_H

#include <string>

#include <nlohmann/json.hpp>

#include "platform/seam/calls.h"

namespace robot_record {

constexpr int kFormatVersion = 1;
constexpr const char *kFormatName = "security-robot record";

// Whether this process records.
bool on();

// One record: the call (by its entry in the catalogue, calls.h), its
// arguments and its result (null for none).
void note(const call_entry &call, nlohmann::json args, nlohmann::json result = nullptr);

// For an outside command that took a photograph and succeeded: the file it
// wrote (its name, size and bytes in base64), copied into the command's
// entry; null for any other command. A replay, which matches a command by
// its line alone, passes over it.
nlohmann::json photograph_taken_by(const std::string &command);

// The end of the run: the last records out to the file. Said by whatever
// ends the process (exit, the sim's end of a scenario, a stop by signal).
void finish(const std::string &why);

// The thread's number in records: 1 for main, 2, 3, ... in the order
// piThreadCreate made them, 101, 102, ... for threads of the program's own
// (a signal watcher) in the order they first cross the seam.
int thread_number();

// The number the next thread made by piThreadCreate gets, and the function
// that starts fn there with that number; used by the wrapper of
// piThreadCreate, and by the replay, which numbers threads the same way.
using thread_fn = void *(*)(void *);
thread_fn numbered_start(thread_fn fn, int *number);

// The program's name as the records give it ("patrol", without _sim).
std::string program_name();

// Writes all of data to fd, again after an interrupted write; stops at the
// first failure (a console gone away loses the rest, as it would anyway).
void write_all(int fd, const char *data, std::size_t size);

}  // namespace robot_record

#endif
