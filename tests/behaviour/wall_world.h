// A flat wall ahead of the robot, above the simulated devices. The left and
// right rangers look ahead along parallel beams 17 cm apart; the world sets
// what they measure from the robot's distance and angle to the wall, and
// moves the robot when the board has carried out a straight move or a turn.
// Angles are positive to the left (counter-clockwise seen from above), for
// the robot's heading and for the board's turns alike: a robot turned to the
// left of the wall's normal sees the wall farther on its left beam.
#ifndef ROBOT_TESTS_BEHAVIOUR_WALL_WORLD_H
#define ROBOT_TESTS_BEHAVIOUR_WALL_WORLD_H

#include <memory>

class wall_world {
 public:
  // distance: from the middle between the two rangers to the wall, along
  // the wall's normal. angle: the heading's angle to the normal in degrees.
  wall_world(double distance_cm, double angle_deg);
  ~wall_world();
  wall_world(const wall_world &) = delete;
  wall_world &operator=(const wall_world &) = delete;

  double distance() const;
  double angle() const;
  // What the left and right rangers measure now, in whole cm.
  int left() const;
  int right() const;

  struct state;

 private:
  std::shared_ptr<state> state_;
  int observer_ = 0;
};

#endif
