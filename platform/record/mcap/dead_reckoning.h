// The robot's pose followed from the motion commands it sent, as the
// simulated room follows them: a straight move goes at its speed for
// |distance| / speed seconds along the heading (backwards for a negative
// distance), a rotation likewise at its speed, a positive angle to the left;
// a stop, or the next motion command, ends the move where the robot is.
// It knows no walls: where the robot pressed against one, the pose goes on.
#ifndef ROBOT_PLATFORM_RECORD_MCAP_DEAD_RECKONING_H
#define ROBOT_PLATFORM_RECORD_MCAP_DEAD_RECKONING_H

#include <cstdint>

namespace dead_reckoning {

struct pose {
  double x_cm = 0;
  double y_cm = 0;
  double heading_deg = 0;  // counter-clockwise from +x
};

class follower {
 public:
  explicit follower(pose start) : from_(start) {}

  // A frame sent to the board at t_us (record time, microseconds): a motion
  // command starts a move, a stop ends one; other commands change nothing.
  void command(std::int64_t t_us, int cmd, int val1, int val2);

  pose at(std::int64_t t_us) const;
  bool moving_at(std::int64_t t_us) const { return moving_ && t_us < end_us_; }
  // The end of the move under way (or of the last one).
  std::int64_t move_end_us() const { return end_us_; }

 private:
  void settle(std::int64_t t_us);

  pose from_;
  bool moving_ = false;
  bool rotating_ = false;
  std::int64_t t0_us_ = 0;
  std::int64_t end_us_ = 0;
  double rate_ = 0;  // cm/s along the heading (negative: backwards), or deg/s
};

}  // namespace dead_reckoning

#endif
