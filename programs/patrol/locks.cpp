// The wrappers that keep each exchange with the board and each ranger
// reading whole across the patrol's threads. Each __wrap_ symbol stands in
// for the function of the same (C++ mangled) name at the patrol's link; the
// __real_ one is the module's own. A wrong name fails the link, since the
// __real_ symbol would then not exist.
#include "programs/patrol/locks.h"

#include <unistd.h>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "link/request.h"
#include "platform/wiring.h"

// The modules' own functions, under the names the linker gives them.
void real_request_set_runmode(int mode, int val1, int val2) asm("__real__Z19request_set_runmodeiii");
void real_request_set_shot() asm("__real__Z16request_set_shotv");
void real_request_set_io(int on) asm("__real__Z14request_set_ioi");
void real_request_set_led(int value) asm("__real__Z15request_set_ledi");
void real_request_set_pato(int on) asm("__real__Z16request_set_patoi");
int real_request_get_runmode(int *mode, int *second, int *third) asm("__real__Z19request_get_runmodePiS_S_");
int real_request_get_dist(int *first, int *second) asm("__real__Z16request_get_distPiS_");
int real_request_get_batt(double *value) asm("__real__Z16request_get_battPd");
int real_request_get_sensor(int channel, sensor_data *data) asm("__real__Z18request_get_sensoriP11sensor_data");
int real_uss_get(int direction) asm("__real__Z7uss_geti");

namespace {

// A reply is not matched to its query: one that comes after its query gave
// up would be taken by the other thread's next query as its own (a run-state
// reply read as channel 6 is a false over condition). So a query that got no
// reply keeps the link this much longer and drops what came meanwhile.
constexpr useconds_t kLateReplyWaitUs = 50000;

int whole_query(int result) {
  if (result != 0) {
    usleep(kLateReplyWaitUs);
    arduino_clear();
  }
  return result;
}

// Holds one lock for the life of a call.
class held {
 public:
  explicit held(int key) : key_(key) { piLock(key_); }
  ~held() { piUnlock(key_); }
  held(const held &) = delete;
  held &operator=(const held &) = delete;

 private:
  int key_;
};

}  // namespace

void wrapped_request_set_runmode(int mode, int val1, int val2) asm("__wrap__Z19request_set_runmodeiii");
void wrapped_request_set_shot() asm("__wrap__Z16request_set_shotv");
void wrapped_request_set_io(int on) asm("__wrap__Z14request_set_ioi");
void wrapped_request_set_led(int value) asm("__wrap__Z15request_set_ledi");
void wrapped_request_set_pato(int on) asm("__wrap__Z16request_set_patoi");
int wrapped_request_get_runmode(int *mode, int *second, int *third) asm("__wrap__Z19request_get_runmodePiS_S_");
int wrapped_request_get_dist(int *first, int *second) asm("__wrap__Z16request_get_distPiS_");
int wrapped_request_get_batt(double *value) asm("__wrap__Z16request_get_battPd");
int wrapped_request_get_sensor(int channel, sensor_data *data) asm("__wrap__Z18request_get_sensoriP11sensor_data");
int wrapped_uss_get(int direction) asm("__wrap__Z7uss_geti");

void wrapped_request_set_runmode(int mode, int val1, int val2) {
  const held link(kLinkLock);
  real_request_set_runmode(mode, val1, val2);
}
void wrapped_request_set_shot() {
  const held link(kLinkLock);
  real_request_set_shot();
}
void wrapped_request_set_io(int on) {
  const held link(kLinkLock);
  real_request_set_io(on);
}
void wrapped_request_set_led(int value) {
  const held link(kLinkLock);
  real_request_set_led(value);
}
void wrapped_request_set_pato(int on) {
  const held link(kLinkLock);
  real_request_set_pato(on);
}
int wrapped_request_get_runmode(int *mode, int *second, int *third) {
  const held link(kLinkLock);
  return whole_query(real_request_get_runmode(mode, second, third));
}
int wrapped_request_get_dist(int *first, int *second) {
  const held link(kLinkLock);
  return whole_query(real_request_get_dist(first, second));
}
int wrapped_request_get_batt(double *value) {
  const held link(kLinkLock);
  return whole_query(real_request_get_batt(value));
}
int wrapped_request_get_sensor(int channel, sensor_data *data) {
  const held link(kLinkLock);
  return whole_query(real_request_get_sensor(channel, data));
}
int wrapped_uss_get(int direction) {
  const held bus(kBusLock);
  return real_uss_get(direction);
}

void stop_robot_for_good() {
  piLock(kLinkLock);  // never released: the process is about to end
  real_request_set_runmode(run_mode::kStop, 0, 0);
  real_request_set_io(0);
  real_request_set_led(0);
  real_request_set_pato(0);
}
