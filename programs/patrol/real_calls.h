// The modules' own functions, under the names the linker gives them. The
// patrol is linked with -Wl,--wrap for each (cmake/wrapped_symbols.cmake,
// which also makes the header of their symbols): a call of request_get_batt
// anywhere reaches the patrol's wrap (wraps.cpp), and these names reach the
// module's function itself. A wrong name fails the link, since the __real_
// symbol would then not exist.
#ifndef ROBOT_PROGRAMS_PATROL_REAL_CALLS_H
#define ROBOT_PROGRAMS_PATROL_REAL_CALLS_H

#include "link/request.h"
#include "programs/patrol/symbols.h"

void real_request_set_runmode(int mode, int val1, int val2) asm("__real_" ROBOT_SYMBOL_request_set_runmode);
void real_request_set_shot() asm("__real_" ROBOT_SYMBOL_request_set_shot);
void real_request_set_io(int on) asm("__real_" ROBOT_SYMBOL_request_set_io);
void real_request_set_led(int value) asm("__real_" ROBOT_SYMBOL_request_set_led);
void real_request_set_pato(int on) asm("__real_" ROBOT_SYMBOL_request_set_pato);
int real_request_get_runmode(int *mode, int *second, int *third) asm("__real_" ROBOT_SYMBOL_request_get_runmode);
int real_request_get_dist(int *first, int *second) asm("__real_" ROBOT_SYMBOL_request_get_dist);
int real_request_get_batt(double *value) asm("__real_" ROBOT_SYMBOL_request_get_batt);
int real_request_get_sensor(int channel, sensor_data *data) asm("__real_" ROBOT_SYMBOL_request_get_sensor);
int real_uss_get(int direction) asm("__real_" ROBOT_SYMBOL_uss_get);
int real_slack_txt(int kind) asm("__real_" ROBOT_SYMBOL_slack_txt);
int real_slack_img() asm("__real_" ROBOT_SYMBOL_slack_img);
int real_photograph() asm("__real_" ROBOT_SYMBOL_photograph);
void real_flag_init() asm("__real_" ROBOT_SYMBOL_flag_init);
void real_human_get(int *f, int *l, int *r, int *b) asm("__real_" ROBOT_SYMBOL_human_get);
int real_human_dir() asm("__real_" ROBOT_SYMBOL_human_dir);

#endif
