// The six ultrasonic rangers on the I2C bus, and the direction codes that the
// whole system uses for a ranger, an obstacle's side and a person's side.
//
// A reading is a distance in centimetres from 16 to 600, or -1 when there is
// no valid reading.
#ifndef ROBOT_SENSING_USS_H
#define ROBOT_SENSING_USS_H

constexpr int USS_F = 1;   // front
constexpr int USS_FR = 2;  // front right
constexpr int USS_R = 3;   // right
constexpr int USS_B = 4;   // back
constexpr int USS_L = 5;   // left
constexpr int USS_FL = 6;  // front left

// Each open checks that the device at the ranger's address answers as a
// ranger; 0 when it does, -1 otherwise. Each prints one line.
int uss_init_f();
int uss_init_b();
int uss_init_l();
int uss_init_r();
int uss_init_fl();
int uss_init_fr();
// Opens all six; -1 when at least one did not open.
int uss_init();

// One ranging each, taking about 50 ms.
int uss_get_f();
int uss_get_b();
int uss_get_l();
int uss_get_r();
int uss_get_fl();
int uss_get_fr();
// The reading of the ranger of a direction code; -1 for any other code.
int uss_get(int direction);

#endif
