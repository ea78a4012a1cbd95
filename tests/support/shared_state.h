// The behaviours' shared state as test code sees it: the lists of variables
// that tests reset and check, written once.
#ifndef ROBOT_TESTS_SUPPORT_SHARED_STATE_H
#define ROBOT_TESTS_SUPPORT_SHARED_STATE_H

#include <atomic>
#include <vector>

#include "behaviour/flag.h"

// quit_flag and the six behaviour flags that flag_init clears.
inline std::vector<std::atomic<int> *> quit_and_behaviour_flags() {
  return {&quit_flag, &run_flag, &thread_flag, &security_flag, &warning_flag, &avoid_flag, &human_flag};
}

// The six that flag_init clears.
inline std::vector<std::atomic<int> *> behaviour_flags() {
  return {&run_flag, &thread_flag, &security_flag, &warning_flag, &avoid_flag, &human_flag};
}

// Every shared variable that is 0 at program start: all but warning_first_flag.
inline std::vector<std::atomic<int> *> shared_state_starting_at_zero() {
  std::vector<std::atomic<int> *> all = quit_and_behaviour_flags();
  for (std::atomic<int> *v : {&uss_dir, &uss_f, &uss_fr, &uss_r, &uss_b, &uss_l, &uss_fl, &run_way, &run_count,
                              &run_count_detect, &humanDir, &rotation}) {
    all.push_back(v);
  }
  return all;
}

// The shared state as at program start.
inline void reset_shared_state() {
  for (std::atomic<int> *v : shared_state_starting_at_zero()) {
    *v = 0;
  }
  warning_first_flag = 1;
}

#endif
