/*
 * Keeps the simulated rangers in step with a robot moving before a flat wall. The constructor
 * publishes the starting readings, then observes board commands. Each accepted move is scheduled
 * for its computed end, where it updates the shared state and publishes again, so it shows as one
 * jump.
 */
#include "tests/behaviour/wall_world.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "link/board_codes.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"

struct wall_world::state {
  double distance;
  double angle_deg;
};

namespace {

constexpr double kHalfBaseline = 17.0 / 2;

double radians(double deg) { return deg * std::acos(-1.0) / 180.0; }

// What one beam measures; 0 (no echo) when it runs along or away from the wall.
int beam(double along_normal, double angle_deg) {
  const double c = std::cos(radians(angle_deg));
  // Also keeps the division below away from a cosine near zero.
  if (c <= 0.01 || along_normal <= 0) {
    return 0;
  }
  const long cm = std::lround(along_normal / c);
  return cm > 65535 ? 65535 : static_cast<int>(cm);
}

// Half the difference between the beams' normal distances: 100 cm at 30 degrees gives 104.25 and
// 95.75, so the beams read 120 and 111.
double side(const wall_world::state &s) { return kHalfBaseline * std::sin(radians(s.angle_deg)); }
int left_beam(const wall_world::state &s) { return beam(s.distance + side(s), s.angle_deg); }
int right_beam(const wall_world::state &s) { return beam(s.distance - side(s), s.angle_deg); }

void show(const wall_world::state &s) {
  sim::rangers::set_distance(sim::rangers::kLeft, left_beam(s));
  sim::rangers::set_distance(sim::rangers::kRight, right_beam(s));
}

// The move takes effect when the board has carried it out, as long as the
// board reports it.
void take(const std::shared_ptr<wall_world::state> &s, const sim::board::command &c) {
  if ((c.cmd != board_command::kStraight && c.cmd != board_command::kRotate) || c.val1 <= 0) {
    return;
  }
  // val1 is the rate per second: 30 at 10 ends 3000000 us after the command. The cast keeps the
  // product in 64 bits.
  const std::int64_t end = c.t_us + static_cast<std::int64_t>(std::abs(c.val2)) * 1000000 / c.val1;
  const int cmd = c.cmd;
  const int amount = c.val2;
  sim::at_us(end, [s, cmd, amount] {
    if (cmd == board_command::kStraight) {
      // Uses the heading at the move's end; a negative amount backs away.
      s->distance -= amount * std::cos(radians(s->angle_deg));
    } else {
      s->angle_deg += amount;
    }
    show(*s);
  });
}

}  // namespace

wall_world::wall_world(double distance_cm, double angle_deg)
    : state_(std::make_shared<state>(state{distance_cm, angle_deg})) {
  show(*state_);
  // The observer and pending moves hold the state itself, not this object.
  std::shared_ptr<state> s = state_;
  observer_ = sim::board::add_observer([s](const sim::board::command &c) { take(s, c); });
}

wall_world::~wall_world() { sim::board::remove_observer(observer_); }

double wall_world::distance() const { return state_->distance; }
double wall_world::angle() const { return state_->angle_deg; }
int wall_world::left() const { return left_beam(*state_); }
int wall_world::right() const { return right_beam(*state_); }
