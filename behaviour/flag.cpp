/*
 * Defines the shared flags, all zero at start; the reset's stores are separately atomic, so
 * another thread may see it half done.
 */
#include "behaviour/flag.h"

std::atomic<int> quit_flag{0};
std::atomic<int> run_flag{0};
std::atomic<int> thread_flag{0};
std::atomic<int> security_flag{0};
std::atomic<int> warning_flag{0};
std::atomic<int> avoid_flag{0};
std::atomic<int> human_flag{0};
std::atomic<int> uss_dir{0};

void flag_init() {
  run_flag = 0;
  thread_flag = 0;
  security_flag = 0;
  warning_flag = 0;
  avoid_flag = 0;
  human_flag = 0;
}
