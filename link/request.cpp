#include "link/request.h"

#include <cstdint>

#include <unistd.h>

#include "link/arduino.h"

namespace {

constexpr int kStop = 1;
constexpr int kStraight = 2;
constexpr int kRotate = 3;
constexpr int kFourthMode = 4;
constexpr int kShot = 5;
constexpr int kIo = 8;
constexpr int kLed = 9;
constexpr int kGetRunmode = 10;
constexpr int kGetDist = 11;
constexpr int kGetBatt = 12;
constexpr int kPato = 13;

constexpr useconds_t kReplyWaitUs = 50000;

// Arguments are cut to their low 16 bits, two's complement.
std::int16_t wire(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

void command(int code, int val1, int val2) {
  arduino_send({wire(code), wire(val1), wire(val2)});
}

// One exchange: clear, send, wait, one receive. No retry.
int query(int code, arduino_packet *reply) {
  arduino_clear();
  arduino_send({wire(code), 0, 0});
  usleep(kReplyWaitUs);
  return arduino_receive(reply);
}

int on_off(int value) { return value == 1 ? 1 : 0; }

}  // namespace

void request_set_runmode(int mode, int val1, int val2) {
  int code = kStop;
  switch (mode) {
    case 1: code = kStraight; break;
    case 2: code = kRotate; break;
    case 3: code = kFourthMode; break;
    default: break;
  }
  command(code, val1, val2);
}

void request_set_shot() { command(kShot, 0, 0); }
void request_set_io(int on) { command(kIo, on_off(on), 0); }
void request_set_led(int value) { command(kLed, value, 0); }
void request_set_pato(int on) { command(kPato, on_off(on), 0); }

int request_get_runmode(int *mode, int *second, int *third) {
  arduino_packet reply{};
  if (query(kGetRunmode, &reply) != 0) {
    return -1;
  }
  switch (reply.cmd) {
    case kStraight: *mode = 1; break;
    case kRotate: *mode = 2; break;
    default: *mode = 0; break;
  }
  *second = reply.val1;
  *third = reply.val1;
  return 0;
}

int request_get_dist(int *first, int *second) {
  arduino_packet reply{};
  if (query(kGetDist, &reply) != 0) {
    return -1;
  }
  *first = reply.cmd;
  *second = reply.val1;
  return 0;
}

int request_get_batt(double *value) {
  arduino_packet reply{};
  if (query(kGetBatt, &reply) != 0) {
    return -1;
  }
  *value = reply.cmd / 100.0;
  return 0;
}

int request_get_sensor(int channel, sensor_data *data) {
  arduino_packet reply{};
  if (query(channel, &reply) != 0) {
    return -1;
  }
  data->x = reply.cmd;
  data->y = reply.val1;
  data->z = reply.val2;
  return 0;
}
