// The recorder's layer: every call of the seam, and the C library's sleep,
// outside command and signal wait, pass here (every program and test is
// linked with -Wl,--wrap for them, cmake/wrapped_symbols.cmake). Each wrap
// calls the backend's own function and, when recording, notes the call with
// its arguments and result, by its entry in the catalogue (calls.h). The
// serial calls also tell line_state.h what the line did, recording or not. A lock is noted once taken
// and before it is given back, a sleep before it begins, so that the order
// of the records is an order the threads really kept.
#include <csignal>
#include <cstdio>

#include "platform/outside_run.h"
#include "platform/record/backend.h"
#include "platform/record/calls.h"
#include "platform/record/line_state.h"
#include "platform/record/record.h"
#include "platform/wiring.h"

using nlohmann::json;
using robot_record::note;
using robot_record::on;
namespace calls = robot_record::calls;

extern "C" {

int __real_wiringPiSetupGpio(void);
void __real_pinMode(int pin, int mode);
void __real_pullUpDnControl(int pin, int pud);
int __real_digitalRead(int pin);
int __real_wiringPiI2CSetup(int devId);
int __real_wiringPiI2CReadReg8(int fd, int reg);
int __real_wiringPiI2CWriteReg8(int fd, int reg, int data);
int __real_serialOpen(const char *device, int baud);
void __real_serialClose(int fd);
int __real_serialDataAvail(int fd);
int __real_serialGetchar(int fd);
void __real_serialPutchar(int fd, unsigned char c);
int __real_piThreadCreate(void *(*fn)(void *));
void __real_piLock(int key);
void __real_piUnlock(int key);
unsigned int __real_millis(void);
int __real_outside_run(const char *const argv[]);

int __wrap_wiringPiSetupGpio(void) {
  const int result = __real_wiringPiSetupGpio();
  if (on()) note(calls::wiringPiSetupGpio, nullptr, result);
  return result;
}

void __wrap_pinMode(int pin, int mode) {
  __real_pinMode(pin, mode);
  if (on()) note(calls::pinMode, json::array({pin, mode}));
}

void __wrap_pullUpDnControl(int pin, int pud) {
  __real_pullUpDnControl(pin, pud);
  if (on()) note(calls::pullUpDnControl, json::array({pin, pud}));
}

int __wrap_digitalRead(int pin) {
  const int result = __real_digitalRead(pin);
  if (on()) note(calls::digitalRead, json::array({pin}), result);
  return result;
}

int __wrap_wiringPiI2CSetup(int devId) {
  const int result = __real_wiringPiI2CSetup(devId);
  if (on()) note(calls::wiringPiI2CSetup, json::array({devId}), result);
  return result;
}

int __wrap_wiringPiI2CReadReg8(int fd, int reg) {
  const int result = __real_wiringPiI2CReadReg8(fd, reg);
  if (on()) note(calls::wiringPiI2CReadReg8, json::array({fd, reg}), result);
  return result;
}

int __wrap_wiringPiI2CWriteReg8(int fd, int reg, int data) {
  const int result = __real_wiringPiI2CWriteReg8(fd, reg, data);
  if (on()) note(calls::wiringPiI2CWriteReg8, json::array({fd, reg, data}), result);
  return result;
}

int __wrap_serialOpen(const char *device, int baud) {
  const int result = __real_serialOpen(device, baud);
  robot_seam::note_serial_open(result);
  if (on()) note(calls::serialOpen, json::array({device != nullptr ? json(device) : json(nullptr), baud}), result);
  return result;
}

void __wrap_serialClose(int fd) {
  __real_serialClose(fd);
  robot_seam::note_serial_close(fd);
  if (on()) note(calls::serialClose, json::array({fd}));
}

int __wrap_serialDataAvail(int fd) {
  const int result = __real_serialDataAvail(fd);
  robot_seam::note_serial_count(fd, result);
  if (on()) note(calls::serialDataAvail, json::array({fd}), result);
  return result;
}

int __wrap_serialGetchar(int fd) {
  const int result = __real_serialGetchar(fd);
  if (on()) note(calls::serialGetchar, json::array({fd}), result);
  return result;
}

// A byte the backend lost (line_state.h) is noted with the result -1, so that
// a replay loses it too; a byte that went out has no result.
void __wrap_serialPutchar(int fd, unsigned char c) {
  const unsigned lost_before = robot_seam::serial_puts_lost();
  __real_serialPutchar(fd, c);
  if (on()) {
    const bool lost = robot_seam::serial_puts_lost() != lost_before;
    note(calls::serialPutchar, json::array({fd, static_cast<int>(c)}), lost ? json(-1) : json(nullptr));
  }
}

int __wrap_piThreadCreate(void *(*fn)(void *)) {
  if (!on() || fn == nullptr) {
    return __real_piThreadCreate(fn);
  }
  // Noted before the thread can start, so that its own records come after.
  int made = 0;
  const robot_record::thread_fn start = robot_record::numbered_start(fn, &made);
  note(calls::piThreadCreate, json::array({made}));
  const int result = __real_piThreadCreate(start);
  note(calls::piThreadCreated, json::array({made}), result);
  return result;
}

void __wrap_piLock(int key) {
  __real_piLock(key);
  if (on()) note(calls::piLock, json::array({key}));
}

void __wrap_piUnlock(int key) {
  if (on()) note(calls::piUnlock, json::array({key}));
  __real_piUnlock(key);
}

// The patrol's signal watcher: the signal it got, so that a replay can give
// it the same.
int __wrap_sigwait(const sigset_t *set, int *sig) {
  const int result = robot_backend_sigwait(set, sig);
  if (on()) note(calls::sigwait, nullptr, json::array({result, result == 0 ? *sig : 0}));
  return result;
}

unsigned int __wrap_millis(void) {
  const unsigned int result = __real_millis();
  if (on()) note(calls::millis, nullptr, result);
  return result;
}

int __wrap_outside_run(const char *const argv[]) {
  if (!on()) {
    return __real_outside_run(argv);
  }
  std::fflush(stdout);  // its console lines before the program's
  json args = json::array();
  for (const char *const *arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    args.push_back(*arg);
  }
  const int result = __real_outside_run(argv);
  note(calls::outside_run, args, result);
  return result;
}

// Sleeps and outside commands: a sleep is noted before it begins, a command
// once it has ended (its console lines before the command's own).
int __wrap_usleep(useconds_t us) {
  if (on()) note(calls::usleep, json::array({us}));
  return robot_backend_usleep(us);
}

int __wrap_system(const char *command) {
  if (!on()) {
    return robot_backend_system(command);
  }
  std::fflush(stdout);
  const int result = robot_backend_system(command);
  note(calls::system, json::array({command != nullptr ? json(command) : json(nullptr)}), result);
  return result;
}

}  // extern "C"
