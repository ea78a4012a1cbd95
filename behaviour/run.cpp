#include "behaviour/run.h"

#include <cstdio>

#include <unistd.h>

#include "behaviour/flag.h"
#include "link/board_codes.h"
#include "link/request.h"
#include "reporting/photograph.h"
#include "reporting/slack.h"
#include "sensing/human.h"
#include "sensing/uss.h"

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

namespace {

constexpr useconds_t kSecond = 1000000;
constexpr useconds_t kLedWaitUs = 50000;
// The timed waits after the turns and the backing off: each at least the
// time the board takes for the move at its speed.
constexpr useconds_t kQuarterTurnUs = 2200000;  // 90 (or -89) degrees at speed 50
constexpr useconds_t kHalfTurnUs = 4400000;     // 180 degrees at speed 50
constexpr useconds_t kSideTurnUs = 1300000;     // 45 (or -44) degrees at speed 50
constexpr useconds_t kSideBackUs = 1500000;     // 45 cm back at speed 30
constexpr int kStepsPerPhotoStop = 20;
constexpr int kBehind = USS_B;

void stop() { request_set_runmode(run_mode::kStop, 0, 0); }

void move(int mode, int speed, int amount, useconds_t wait_us) {
  request_set_runmode(mode, speed, amount);
  usleep(wait_us);
}

// A patrol step: 30 cm ahead, timed, not confirmed.
void patrol_step() {
  move(run_mode::kStraight, 30, 30, kSecond);
  ++run_count;
}

// The turn that opens a leg, made once after a leg change.
void leg_turn(int angle, useconds_t wait_us) {
  if (run_flag == 1) {
    move(run_mode::kRotate, 50, angle, wait_us);
    run_flag = 0;
  }
}

bool side_open(int reading) { return reading == -1 || reading > 200; }

// What tells the end of one of the first three legs.
struct leg_end {
  std::atomic<int> *side;  // the side reading that must show an open side, if any
  int side_code;
  int ahead_below;  // the front reading that counts as something ahead
};

// The step of a leg after its line and turn: the move, the readings, and
// whether the leg ends here. A leg's end opens the next with a turn.
bool step_ends_leg(const leg_end &end) {
  patrol_step();
  uss_f = uss_get(USS_F);
  if (end.side != nullptr) {
    *end.side = uss_get(end.side_code);
  }
  return (end.side == nullptr || side_open(*end.side)) && uss_f < end.ahead_below;
}

// When the leg has ended, the next one is due, opened by its turn; 0 when
// the patrol goes on in the same leg next time.
int hand_over(bool ended, int next) {
  if (!ended) {
    return 0;
  }
  run_flag = 1;
  run_way = next;
  run_count_detect = 0;
  return next;
}

void photo_stop() {
  stop();
  photograph();
  slack_img();
  usleep(2 * kSecond);
  run_count = 0;
  ++run_count_detect;
  humanDir = human_dir();
}

void turn_about() { move(run_mode::kRotate, 50, 180, kHalfTurnUs); }

void led(int value) {
  request_set_led(value);
  usleep(kLedWaitUs);
}

}  // namespace

void run_init() {
  run_way = 1;
  stop();
}

void run_security() {
  // A leg that ends hands over at once to the next, within this call.
  int leg = run_way;
  if (leg == 1) {
    std::puts("run_way = 1");  // leg 1 never turns
    leg = hand_over(step_ends_leg({&uss_r, USS_R, 70}), 2);
  }
  if (leg == 2) {
    std::puts("run_way=2");
    leg_turn(-89, kQuarterTurnUs);
    leg = hand_over(step_ends_leg({nullptr, 0, 70}), 3);
  }
  if (leg == 3) {
    std::puts("run_way=3");
    leg_turn(180, kHalfTurnUs);
    leg = hand_over(step_ends_leg({&uss_l, USS_L, 100}), 4);
  }
  if (leg == 4) {
    std::puts("run_way=4");
    leg_turn(90, kQuarterTurnUs);
    patrol_step();
    if (run_count_detect > 1) {  // two photo stops in this leg: the course ends
      run_way = 0;
      quit_flag = 1;
    }
  }
  if (run_count >= kStepsPerPhotoStop) {
    photo_stop();
  }
}

void run_avoid() {
  stop();
  switch (uss_dir) {
    case USS_F:
      move(run_mode::kStraight, 30, -30, kSecond);
      break;
    case USS_FR:
      move(run_mode::kRotate, 50, -44, kSideTurnUs);
      move(run_mode::kStraight, 30, -45, kSideBackUs);
      move(run_mode::kRotate, 50, 45, kSideTurnUs);
      break;
    case USS_FL:
      move(run_mode::kRotate, 50, 45, kSideTurnUs);
      move(run_mode::kStraight, 30, -45, kSideBackUs);
      move(run_mode::kRotate, 50, -44, kSideTurnUs);
      break;
    default:
      break;  // no front side named: only the stop
  }
  avoid_flag = 0;
  security_flag = 1;
}

void run_human(int direction, int mode) {
  if (mode != 1 && mode != 4) {
    std::printf("human_rot error!!!!!!!!!");
    return;
  }
  if (direction == kBehind) {
    turn_about();
  }
}

void run_warning() {
  led(1);
  slack_txt(0);
  request_set_io(1);
  request_set_pato(1);
  if (human_flag == 0) {
    // The warning's first pass: face a person behind, and remember it.
    if (humanDir == kBehind) {
      run_human(humanDir, 1);
    }
    rotation = humanDir.load();
  }
  humanDir = human_dir();
  photograph();
  slack_img();
  usleep(2 * kSecond);
  if (human_flag == 1) {
    if (warning_first_flag == 1) {
      led(2);
      request_set_shot();
      std::puts("霊丸!!!!!!!!!!!!!!!!!!!!!!!!!");
      warning_first_flag = 0;
    } else {
      led(1);
    }
    return;
  }
  // The person was not confirmed: the warning ends and the patrol is due.
  avoid_flag = 0;
  warning_flag = 0;
  security_flag = 1;
  request_set_io(0);
  request_set_pato(0);
  run_human(rotation, 4);
  rotation = 0;
}
