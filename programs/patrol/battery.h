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

// Reads the battery and prints it, then checks the reading. A failed
// reading is not a low battery.
void check_battery(const battery_limit &limit);
// Prints a reading and checks it: one below the limit is read again, and
// when the second is below it too the battery notice goes out and the
// patrol ends. One bad frame is not a low battery.
void check_battery_reading(const battery_limit &limit, double volts);

#endif
