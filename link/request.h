// The controller board's command set: one function per command.
//
// Commands are sent and forgotten. Queries drop stale input, send, wait 50 ms
// and take one reply frame if a whole one is waiting; on -1 no output is
// written.
#ifndef ROBOT_LINK_REQUEST_H
#define ROBOT_LINK_REQUEST_H

struct sensor_data {
  int x;
  int y;
  int z;
};

// mode 0 stop, 1 straight (speed, cm), 2 rotate (speed, degrees), 3 the
// board's fourth mode; any other mode stops.
void request_set_runmode(int mode, int val1, int val2);
void request_set_shot();
void request_set_io(int on);
void request_set_led(int value);
void request_set_pato(int on);

// Run mode 1 while driving straight, 2 while rotating, else 0.
int request_get_runmode(int *mode, int *second, int *third);
int request_get_dist(int *first, int *second);
// The board's count of hundredths, as a double.
int request_get_batt(double *value);
int request_get_sensor(int channel, sensor_data *data);

#endif
