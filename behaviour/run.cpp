#include "behaviour/flag.h"

// The patrol's state and readings, the person direction and the warning's
// state live with the behaviours that own them.
std::atomic<int> uss_f{0};
std::atomic<int> uss_fr{0};
std::atomic<int> uss_r{0};
std::atomic<int> uss_b{0};
std::atomic<int> uss_l{0};
std::atomic<int> uss_fl{0};
std::atomic<int> run_way{0};
std::atomic<int> run_count{0};
std::atomic<int> run_count_detect{0};
std::atomic<int> humanDir{0};
std::atomic<int> rotation{0};
std::atomic<int> warning_first_flag{1};
