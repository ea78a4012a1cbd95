#include "platform/record/mcap/dead_reckoning.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "link/board_codes.h"

namespace dead_reckoning {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

pose follower::at(std::int64_t t_us) const {
  if (!moving_) {
    return from_;
  }
  const double seconds = static_cast<double>(std::clamp(t_us, t0_us_, end_us_) - t0_us_) / 1e6;
  pose p = from_;
  if (rotating_) {
    p.heading_deg += rate_ * seconds;
    return p;
  }
  p.x_cm += rate_ * seconds * std::cos(p.heading_deg * kPi / 180);
  p.y_cm += rate_ * seconds * std::sin(p.heading_deg * kPi / 180);
  return p;
}

void follower::settle(std::int64_t t_us) {
  from_ = at(t_us);
  moving_ = false;
  t0_us_ = t_us;
  end_us_ = std::max(end_us_, t_us);
}

void follower::command(std::int64_t t_us, int cmd, int val1, int val2) {
  switch (cmd) {
    case board_command::kStop:
    case board_command::kFourthMode: settle(t_us); return;
    case board_command::kStraight:
    case board_command::kRotate: break;
    default: return;
  }
  settle(t_us);
  const int speed = val1;
  const int amount = val2;
  if (speed <= 0 || amount == 0) {
    return;
  }
  moving_ = true;
  rotating_ = cmd == board_command::kRotate;
  t0_us_ = t_us;
  end_us_ = t_us + static_cast<std::int64_t>(std::abs(amount)) * 1000000 / speed;
  rate_ = amount < 0 ? -double(speed) : double(speed);
}

}  // namespace dead_reckoning
