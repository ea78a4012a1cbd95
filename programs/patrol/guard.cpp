#include "programs/patrol/guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/robot/description.h"
#include "programs/patrol/locks.h"
#include "programs/patrol/ranger_watch.h"
#include "programs/patrol/real_calls.h"
#include "programs/patrol/report.h"

namespace gl = guard_limits;

namespace {

// A reading taken now, through the failsafes' watch (it takes the bus after
// the link: the only order in which the two are ever held together).
ranger_view fresh(int direction) {
  const held_lock bus(kBusLock);
  watched_reading(direction, real_uss_get(direction));
  return latest_reading(direction);
}

struct limit {
  int travel_cm;
  std::string why;
};

// The ranger mounted at mount_deg on the robot's edge (0 ahead, 180 behind,
// positive to the left), as the robot's description places them.
const robot::rangers::ranger_entry &mounted_at(double mount_deg) {
  return *robot::rangers::ranger_mounted_at(mount_deg);
}

// How far the robot may drive towards what one ranger sees: the reading
// less the distance to stop at; nothing when the ranger is too near to
// read, no limit when it sees nothing.
limit towards(const ranger_view &v, const std::string &name, int stop_at_cm, int wanted_cm) {
  if (v.too_near) {
    return {0, name + " too near to read"};
  }
  if (v.reading == -1) {
    return {wanted_cm, ""};
  }
  return {std::max(0, v.reading - stop_at_cm), name + " " + std::to_string(v.reading) + " cm"};
}

}  // namespace

int guarded_straight(int speed, int amount) {
  if (amount == 0 || speed <= 0) {
    return amount;
  }
  const int wanted = std::abs(amount);
  limit allowed{wanted, ""};
  const auto narrow = [&allowed](const limit &l) {
    if (l.travel_cm < allowed.travel_cm) {
      allowed = l;
    }
  };
  const char *what = amount > 0 ? "step" : "backing";
  if (amount > 0) {
    const robot::rangers::ranger_entry &ahead = mounted_at(0);
    narrow(towards(fresh(ahead.code), ahead.name, gl::kStopAtCm, wanted));
    // The rangers at the front's shoulders, 45 degrees either side, look
    // past the disc's path but for what is at its shoulders, which they read
    // as too near.
    for (const double mount_deg : {45.0, -45.0}) {
      const robot::rangers::ranger_entry &side = mounted_at(mount_deg);
      const ranger_view v = fresh(side.code);
      if (v.too_near) {
        narrow({0, std::string(side.name) + " too near to read"});
      }
    }
  } else {
    const robot::rangers::ranger_entry &behind = mounted_at(180);
    narrow(towards(fresh(behind.code), behind.name, gl::kBackStopAtCm, wanted));
  }
  if (allowed.travel_cm >= wanted) {
    return amount;
  }
  if (allowed.travel_cm == 0) {
    std::printf("patrol: guard: %s held (%s)\n", what, allowed.why.c_str());
    count_guard_hold();
    return 0;
  }
  std::printf("patrol: guard: %s shortened to %d cm (%s)\n", what, allowed.travel_cm, allowed.why.c_str());
  count_guard_shortened();
  return amount > 0 ? allowed.travel_cm : -allowed.travel_cm;
}
