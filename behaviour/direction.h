// Alignment against a flat surface ahead, from the left and right rangers:
// first the distance (the mean of the two readings), then the direction (the
// two readings agree within 1).
//
// Each attempt reads the two rangers, sends at most one short move and waits
// until the board reports that it has stopped. The rangers and the
// controller link must be open.
#ifndef ROBOT_BEHAVIOUR_DIRECTION_H
#define ROBOT_BEHAVIOUR_DIRECTION_H

// target is the wanted distance in cm; 0 or less corrects only the direction.
// 0 once the direction is reached, -1 after 16 attempts without that.
int direction_correct(int target);

#endif
