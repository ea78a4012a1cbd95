#include "link/request.h"

#include <cstdint>

#include <unistd.h>

#include "link/arduino.h"
#include "link/board_codes.h"

namespace {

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
  int code = board_command::kStop;
  switch (mode) {
    case run_mode::kStraight: code = board_command::kStraight; break;
    case run_mode::kRotate: code = board_command::kRotate; break;
    case run_mode::kFourth: code = board_command::kFourthMode; break;
    default: break;
  }
  command(code, val1, val2);
}

void request_set_shot() { command(board_command::kShot, 0, 0); }
void request_set_io(int on) { command(board_command::kIo, on_off(on), 0); }
void request_set_led(int value) { command(board_command::kLed, value, 0); }
void request_set_pato(int on) { command(board_command::kPato, on_off(on), 0); }

int request_get_runmode(int *mode, int *second, int *third) {
  arduino_packet reply{};
  if (query(board_command::kGetRunState, &reply) != 0) {
    return -1;
  }
  switch (reply.cmd) {
    case board_run_state::kStraight: *mode = run_mode::kStraight; break;
    case board_run_state::kRotate: *mode = run_mode::kRotate; break;
    default: *mode = run_mode::kStop; break;
  }
  *second = reply.val1;
  *third = reply.val1;
  return 0;
}

int request_get_dist(int *first, int *second) {
  arduino_packet reply{};
  if (query(board_command::kGetDist, &reply) != 0) {
    return -1;
  }
  *first = reply.cmd;
  *second = reply.val1;
  return 0;
}

int request_get_batt(double *value) {
  arduino_packet reply{};
  if (query(board_command::kGetBatt, &reply) != 0) {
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
