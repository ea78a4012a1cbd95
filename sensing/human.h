// The four presence inputs (front, left, right, back) and the person search.
// An input is 1 while its sensor senses a person, else 0.
#ifndef ROBOT_SENSING_HUMAN_H
#define ROBOT_SENSING_HUMAN_H

// Starts the GPIO layer and sets the four pins to inputs with pull-ups.
// 0 on success, -1 (after "failed to open GPIO") when GPIO did not start.
int human_init();
// Reads front, left, right and back, in this order. Before a successful
// human_init every input reads 0.
void human_get(int *f, int *l, int *r, int *b);
// Up to ten polls 100 ms apart: 1 (USS_F) or 4 (USS_B) for the side of a
// person, 0 for none. The third hit confirms the person and sets the flags.
int human_dir();

#endif
