// The modules' own functions, under the names the linker gives them. The
// patrol is linked with -Wl,--wrap for each (platform/seam/wrapped_symbols.cmake,
// which also makes the header of their symbols): a call of request_get_batt
// anywhere reaches the patrol's wrap (wraps.cpp), and these names reach the
// module's function itself. A wrong name fails the link, since the __real_
// symbol would then not exist.
#ifndef ROBOT_PROGRAMS_PATROL_REAL_CALLS_H
#define ROBOT_PROGRAMS_PATROL_REAL_CALLS_H

#include "link/request.h"
#include "programs/patrol/symbols.h"

// The functions the patrol's link wraps, each once: its result, its name and
// its parameters. ROBOT_SYMBOL_<name> is its symbol (symbols.h).
#define ROBOT_PATROL_WRAPPED(X)                                  \
  X(void, request_set_runmode, (int mode, int val1, int val2))    \
  X(void, request_set_shot, ())                                   \
  X(void, request_set_io, (int on))                               \
  X(void, request_set_led, (int value))                           \
  X(void, request_set_pato, (int on))                             \
  X(int, request_get_runmode, (int *mode, int *second, int *third)) \
  X(int, request_get_dist, (int *first, int *second))             \
  X(int, request_get_batt, (double *value))                       \
  X(int, request_get_sensor, (int channel, sensor_data *data))    \
  X(int, uss_get, (int direction))                                \
  X(int, slack_txt, (int kind))                                   \
  X(int, slack_img, ())                                           \
  X(int, photograph, ())                                          \
  X(void, flag_init, ())                                          \
  X(void, human_get, (int *f, int *l, int *r, int *b))            \
  X(int, human_dir, ())

// real_<name>: the module's own function.
#define ROBOT_DECLARE_REAL(result, name, params) result real_##name params asm("__real_" ROBOT_SYMBOL_##name);
ROBOT_PATROL_WRAPPED(ROBOT_DECLARE_REAL)
#undef ROBOT_DECLARE_REAL

#endif
