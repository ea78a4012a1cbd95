// Every ranger reading that passes the patrol's link, from either thread:
// kept as the latest of each ranger (for the progress check and the guard),
// and watched for a ranger that fails. Called with the bus held.
#ifndef ROBOT_PROGRAMS_PATROL_RANGER_WATCH_H
#define ROBOT_PROGRAMS_PATROL_RANGER_WATCH_H

// The reading is passed on; a ranger that fails ends the patrol here.
int watched_reading(int direction, int reading);

// A ranger's latest reading as the patrol saw it.
struct ranger_view {
  bool seen = false;     // read at all yet
  int reading = -1;      // 16 to 600, or -1
  bool too_near = false;  // -1 for an echo nearer than the rangers read
  unsigned at_ms = 0;    // when
};
ranger_view latest_reading(int direction);

// After a turn or a backing move the robot may face open space: a -1 then
// is open space, not nearness, until a reading says otherwise.
void forget_nearness();

// A -1 is too near when the ranger's result registers hold an echo below
// 16 cm; or, for a ranger that reads no echo at all when too near, when
// the reading before it (since the last turn or backing move) was below
// this: a 30 cm step from below 30 cm ends inside the blind zone.
constexpr int kNearCm = 30;
constexpr int kLeastInWindowCm = 16;

#endif
