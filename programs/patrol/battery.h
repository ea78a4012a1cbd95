// The battery check of the patrol: ROBOT_BATTERY_LOW, in volts as
// request_get_batt gives them, is the level below which a patrol ends.
#ifndef ROBOT_PROGRAMS_PATROL_BATTERY_H
#define ROBOT_PROGRAMS_PATROL_BATTERY_H

struct battery_limit {
  bool set = false;  // unset: the battery is read but never ends a patrol
  double volts = 0;
};

// Reads ROBOT_BATTERY_LOW. false, after a line saying what is wrong, when it
// is set but is not a voltage.
bool read_battery_limit(battery_limit *limit);

// Reads the battery and prints it. When the reading is below the limit it
// sends the battery notice and ends the patrol. A failed reading is not a
// low battery.
void check_battery(const battery_limit &limit);

#endif
