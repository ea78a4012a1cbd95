// The flags and state the behaviours, the watch loop and the person search
// share. They hand control to one another only through these.
//
// Each is one lock-free 32-bit word: the watch loop is meant to run on a
// thread of its own beside the behaviours, and an atomic gives the whole-word
// reads and stores they rely on. Single-threaded they behave as plain ints.
#ifndef ROBOT_BEHAVIOUR_FLAG_H
#define ROBOT_BEHAVIOUR_FLAG_H

#include <atomic>

// Defined in the flag module.
extern std::atomic<int> quit_flag;      // the robot is to stop its work
extern std::atomic<int> run_flag;       // a turn opens the patrol's next leg
extern std::atomic<int> thread_flag;    // no meaning yet; flag_init clears it
extern std::atomic<int> security_flag;  // the patrol is due
extern std::atomic<int> warning_flag;   // a warning is in progress
extern std::atomic<int> avoid_flag;     // an obstacle ahead: avoidance is due
extern std::atomic<int> human_flag;     // the latest search in a warning found the person
extern std::atomic<int> uss_dir;        // side of the nearest front obstacle nearer than 30

// Defined in the run module.
extern std::atomic<int> uss_f;  // the patrol's latest readings
extern std::atomic<int> uss_fr;
extern std::atomic<int> uss_r;
extern std::atomic<int> uss_b;
extern std::atomic<int> uss_l;
extern std::atomic<int> uss_fl;
extern std::atomic<int> run_way;             // patrol leg 1 to 4, 0 when none
extern std::atomic<int> run_count;           // steps since the last photo stop
extern std::atomic<int> run_count_detect;    // photo stops since the last leg change
extern std::atomic<int> humanDir;            // result of the latest person search
extern std::atomic<int> rotation;            // the person side a warning turned towards
extern std::atomic<int> warning_first_flag;  // 1 until the warning's shot is fired

static_assert(std::atomic<int>::is_always_lock_free, "the shared flags must be single lock-free words");

// Clears the six behaviour flags; quit_flag and the rest keep their values.
void flag_init();

#endif
