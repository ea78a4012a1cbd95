// The patrol's locks: two threads that query the board and read the rangers
// side by side, as the watch loop and the behaviours do, across many seeds
// of the simulated scheduler. With the locks, every query gets its own reply
// and every reading its own ranging; with them left out (the modules' own
// functions called directly), some seed shows a reply taken by the wrong
// thread, which shows that the test can see the fault.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <unistd.h>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "link/request.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "programs/patrol/symbols.h"
#include "sensing/uss.h"
#include "tests/support/console_capture.h"

// The modules' functions without the locks (the test is linked with the
// patrol's --wrap options, so these names reach them directly).
int unlocked_request_get_sensor(int channel, sensor_data *data) asm("__real_" ROBOT_SYMBOL_request_get_sensor);
int unlocked_request_get_runmode(int *mode, int *second, int *third) asm("__real_" ROBOT_SYMBOL_request_get_runmode);
int unlocked_uss_get(int direction) asm("__real_" ROBOT_SYMBOL_uss_get);

namespace {

constexpr int kQueries = 12;

struct tally {
  int own = 0;    // the reply that answers this thread's query
  int wrong = 0;  // another query's reply, or a reading of another ranging
  int none = 0;   // no reply at all
};

bool locked = true;
tally side_tally;

int get_sensor(int channel, sensor_data *d) {
  return locked ? request_get_sensor(channel, d) : unlocked_request_get_sensor(channel, d);
}
int get_runmode(int *mode, int *second, int *third) {
  return locked ? request_get_runmode(mode, second, third) : unlocked_request_get_runmode(mode, second, third);
}
int get_ranger(int code) { return locked ? uss_get(code) : unlocked_uss_get(code); }

void count(tally *t, int result, bool own) {
  if (result != 0) {
    ++t->none;
  } else if (own) {
    ++t->own;
  } else {
    ++t->wrong;
  }
}

// As the watch loop: the front ranger, then channel 6, again and again.
void *watch_side(void *) {
  for (;;) {
    const int front = get_ranger(USS_F);
    count(&side_tally, front == -1 ? -1 : 0, front == 111);
    sensor_data d{0, 0, 0};
    const int r = get_sensor(6, &d);
    count(&side_tally, r, d.x == 61 && d.y == 62 && d.z == 63);
    usleep(static_cast<useconds_t>(sim::now_us() % 3 * 10000));
  }
}

struct outcome {
  tally main;
  tally side;
  int frames_inside_a_query = 0;  // another thread's frame before a query's reply was taken
};

outcome run_side_by_side(std::uint64_t seed, bool with_locks, std::int64_t latency_us = -1) {
  sim::set_seed(seed);
  sim::reset();
  locked = with_locks;
  side_tally = {};
  {
    console_capture quiet;
    arduino_open();
    uss_init();
  }
  sim::board::set_channel(6, 61, 62, 63);
  if (latency_us >= 0) {
    sim::board::set_latency_us(latency_us);
  }
  sim::rangers::set_distance(sim::rangers::kFront, 111);
  sim::board::keep_line_events(true);
  piThreadCreate(watch_side);
  outcome out;
  // As the behaviours: the run state (the board is idle: 1), then the front.
  for (int i = 0; i < kQueries; ++i) {
    int mode = 9, second = 9, third = 9;
    const int r = get_runmode(&mode, &second, &third);
    count(&out.main, r, mode == 0 && second == 0);
    sim::rangers::set_distance(sim::rangers::kFront, 111);
    const int front = get_ranger(USS_F);
    count(&out.main, front == -1 ? -1 : 0, front == 111);
    usleep(static_cast<useconds_t>(i % 2 * 10000));
  }
  out.side = side_tally;
  std::map<int, bool> open_query;  // thread: its query's reply not yet taken
  for (const sim::board::line_event &e : sim::board::line_events()) {
    if (e.kind == sim::board::line_event::frame) {
      for (const auto &[thread, open] : open_query) {
        if (open && thread != e.thread) {
          ++out.frames_inside_a_query;
        }
      }
      open_query[e.thread] = e.cmd == board_command::kSensor6 || e.cmd == board_command::kGetRunState;
    } else {
      open_query[e.thread] = false;
    }
  }
  sim::reset();
  return out;
}

class PatrolLocks : public ::testing::Test {
 protected:
  void TearDown() override {
    sim::reset();
    locked = true;
  }
};

TEST_F(PatrolLocks, EveryQueryAndReadingGetsItsOwnReplyAcrossTwoHundredSeeds) {
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const outcome o = run_side_by_side(seed, true);
    ASSERT_EQ(o.main.own, 2 * kQueries) << "seed " << seed;
    ASSERT_EQ(o.main.wrong + o.main.none + o.side.wrong + o.side.none, 0) << "seed " << seed;
    ASSERT_GT(o.side.own, 10) << "seed " << seed;
    ASSERT_EQ(o.frames_inside_a_query, 0) << "seed " << seed;
  }
}

// A reply later than a query's 50 ms wait is missed, and the query keeps the
// link until it could have come (100 ms) and drops it, so that the other
// thread's next query never takes it for its own: a channel 6 reply read as
// the run state, or the other way round.
TEST_F(PatrolLocks, ALateReplyNeverReachesAnotherQuery) {
  for (const std::int64_t latency_ms : {55, 75, 99}) {
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      const outcome o = run_side_by_side(seed, true, latency_ms * 1000);
      ASSERT_EQ(o.main.wrong + o.side.wrong, 0) << "latency " << latency_ms << " ms, seed " << seed;
      ASSERT_EQ(o.main.own, kQueries) << "latency " << latency_ms << " ms, seed " << seed;  // the rangers
      ASSERT_EQ(o.main.none, kQueries) << "latency " << latency_ms << " ms, seed " << seed;  // every query
    }
  }
}

TEST_F(PatrolLocks, WithoutTheLocksSomeSeedShowsAStolenReply) {
  int stolen = 0;
  int interleaved = 0;
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    const outcome o = run_side_by_side(seed, false);
    stolen += o.main.wrong + o.side.wrong + o.main.none + o.side.none;
    interleaved += o.frames_inside_a_query;
  }
  EXPECT_GT(stolen, 0);
  EXPECT_GT(interleaved, 0);
}

}  // namespace
