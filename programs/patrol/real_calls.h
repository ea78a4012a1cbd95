// The modules' own functions, under the names the linker gives them. The
// patrol is linked with -Wl,--wrap for each (see programs/CMakeLists.txt):
// a call of request_get_batt anywhere reaches the patrol's wrap
// (wraps.cpp), and these names reach the module's function itself. A wrong
// name fails the link, since the __real_ symbol would then not exist.
#ifndef ROBOT_PROGRAMS_PATROL_REAL_CALLS_H
#define ROBOT_PROGRAMS_PATROL_REAL_CALLS_H

#include "link/request.h"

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
int real_slack_txt(int kind) asm("__real__Z9slack_txti");
int real_slack_img() asm("__real__Z9slack_imgv");
int real_photograph() asm("__real__Z10photographv");
void real_flag_init() asm("__real__Z9flag_initv");
void real_human_get(int *f, int *l, int *r, int *b) asm("__real__Z9human_getPiS_S_S_");
int real_human_dir() asm("__real__Z9human_dirv");

#endif
