// The guard before every straight move: the last filter before the motors.
// It takes fresh readings in the direction of the move and holds the move,
// or shortens it, so that the robot does not drive into what its rangers
// see. Turns are not guarded. The behaviours stay as written: the move they
// asked for goes out shortened, or as a move of 0 cm (held), and their
// sleeps follow as they would.
#ifndef ROBOT_PROGRAMS_PATROL_GUARD_H
#define ROBOT_PROGRAMS_PATROL_GUARD_H

// What to send for a straight move of amount cm (negative: backwards) at
// speed, with the link held: amount itself, a shorter one of the same sign,
// or 0. Prints one line for each move held or shortened.
int guarded_straight(int speed, int amount);

namespace guard_limits {

// A forward step is shortened so that the front ranger would read this
// much after it, and held when it reads this or less already. It lies in
// the window (16 to 29 cm) in which the watch loop sees an obstacle and
// names its side, so that the avoidance then backs away from it; a guard
// that kept the robot farther would leave it standing before every wall.
constexpr int kStopAtCm = 20;
// A backing move stops this far from what the back ranger sees.
constexpr int kBackStopAtCm = 20;

}  // namespace guard_limits

#endif
