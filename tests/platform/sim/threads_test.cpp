// The simulated robot's scheduler: threads on simulated time, one running at
// a time, woken in an order drawn from the seed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "tests/support/child_run.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

// What the threads of a case did, in the order they did it.
std::vector<std::string> journal;
void note(const std::string &what) { journal.push_back(what); }

class SimThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::set_seed(0);
    sim::reset();
    journal.clear();
  }
  void TearDown() override { sim::reset(); }
};

void *ten_seconds(void *) {
  for (int i = 0; i < 10; ++i) {
    usleep(1000000);
    note("b " + std::to_string(sim::now_us() / kSecond));
  }
  return nullptr;
}

TEST_F(SimThreads, TwoThreadsSleepingSideBySideMoveTheClockOnce) {
  ASSERT_EQ(piThreadCreate(ten_seconds), 0);
  for (int i = 0; i < 10; ++i) {
    usleep(1000000);
  }
  EXPECT_EQ(sim::now_us(), 10 * kSecond);
  usleep(1);  // the other thread, due at that same moment, has had its turn

  ASSERT_EQ(journal.size(), 10u);
  EXPECT_EQ(journal.back(), "b 10");
}

void *wake_at_one_second(void *) {
  usleep(1000000);
  note("b");
  return nullptr;
}

std::string order_for_seed(std::uint64_t seed) {
  sim::set_seed(seed);
  sim::reset();
  journal.clear();
  piThreadCreate(wake_at_one_second);
  usleep(1000000);
  note("a");
  usleep(1);
  return journal.at(0) + journal.at(1);
}

TEST_F(SimThreads, ThreadsWakingAtOneMomentGoInAnOrderDrawnFromTheSeed) {
  std::set<std::string> orders;
  for (std::uint64_t seed = 0; seed < 32; ++seed) {
    const std::string order = order_for_seed(seed);
    orders.insert(order);
    EXPECT_EQ(order_for_seed(seed), order) << "seed " << seed;
  }
  EXPECT_EQ(orders, (std::set<std::string>{"ab", "ba"}));
}

void *hold_lock_two_seconds(void *) {
  piLock(0);
  note("b has it at " + std::to_string(sim::now_us()));
  usleep(2000000);
  piUnlock(0);
  return nullptr;
}

TEST_F(SimThreads, ALockHeldAcrossASleepMakesTheOtherWaitWhileTimeMoves) {
  ASSERT_EQ(piThreadCreate(hold_lock_two_seconds), 0);
  usleep(500000);
  piLock(0);
  note("a has it at " + std::to_string(sim::now_us()));
  piUnlock(0);
  EXPECT_EQ(journal, (std::vector<std::string>{"b has it at 0", "a has it at 2000000"}));
}

TEST_F(SimThreads, LocksBeyondTheFourKeysAndForeignUnlocksDoNothing) {
  piLock(7);
  piUnlock(-1);
  piUnlock(1);  // not held: nothing happens
  piLock(0);
  piLock(0);    // held already: returns at once, and is not counted
  ASSERT_EQ(piThreadCreate(hold_lock_two_seconds), 0);
  piUnlock(2);
  usleep(100000);
  EXPECT_EQ(journal, std::vector<std::string>{});  // still waiting for lock 0
  piUnlock(0);
  usleep(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"b has it at 100000"}));
  EXPECT_NE(piThreadCreate(nullptr), 0);
}

// Three threads that ask for lock 0 at 2, 1 and 3 ms, while main holds it.
template <int kAskAtMs>
void *ask_for_lock_zero(void *) {
  usleep(kAskAtMs * 1000);
  piLock(0);
  note("asked at " + std::to_string(kAskAtMs) + " ms");
  piUnlock(0);
  return nullptr;
}

TEST_F(SimThreads, ThreadsWaitingForOneLockGetItInTheOrderTheyAsked) {
  for (std::uint64_t seed = 0; seed < 5; ++seed) {
    SCOPED_TRACE(seed);
    sim::set_seed(seed);
    sim::reset();
    journal.clear();
    piLock(0);
    ASSERT_EQ(piThreadCreate(ask_for_lock_zero<2>), 0);
    ASSERT_EQ(piThreadCreate(ask_for_lock_zero<1>), 0);
    ASSERT_EQ(piThreadCreate(ask_for_lock_zero<3>), 0);
    usleep(10000);
    piUnlock(0);
    usleep(10000);
    EXPECT_EQ(journal, (std::vector<std::string>{"asked at 1 ms", "asked at 2 ms", "asked at 3 ms"}));
  }
}

void *lock_one_then_zero(void *) {
  piLock(1);
  usleep(1000);
  piLock(0);
  return nullptr;
}

TEST_F(SimThreads, AThreadThatWouldWaitForEverEndsTheRunWithAMessage) {
  const child_report child = run_in_child([] {
    piLock(0);
    piThreadCreate(lock_one_then_zero);
    usleep(2000);
    piLock(1);  // each thread waits for the other's lock
    return std::string("went on");
  });
  EXPECT_FALSE(child.exited);
  EXPECT_EQ(child.problem, "child exited with 2");
  EXPECT_EQ(child.text, "");
  EXPECT_EQ(child.err,
            "sim: at 0.002 s every thread waits for ever: thread 1 waits for lock 1, held by thread 2; "
            "thread 2 waits for lock 0, held by thread 1\n");
}

void *sleep_for_ever(void *) {
  for (;;) {
    usleep(300000);
    note("b");
  }
}

TEST_F(SimThreads, ATestsDeadlineReachesItsOwnThreadWhicheverThreadMovesTheClock) {
  ASSERT_EQ(piThreadCreate(sleep_for_ever), 0);
  sim::set_deadline_us(sim::now_us() + 1000000);
  EXPECT_THROW(
      {
        for (;;) {
          usleep(700000);
          note("a");
        }
      },
      sim::deadline_reached);
  EXPECT_EQ(sim::now_us(), 1000000);
  EXPECT_EQ(journal, (std::vector<std::string>{"b", "b", "a", "b"}));
  usleep(5000000);  // the other thread is held from now on
  EXPECT_EQ(journal.size(), 4u);
}

// A deadline set at or before the current time is due at once: the next
// sleep ends with it, not at the scenario's end.
TEST_F(SimThreads, ADeadlineAlreadyDueEndsTheNextSleep) {
  for (const std::int64_t before_us : {0, 500}) {
    usleep(1000);
    sim::set_deadline_us(sim::now_us() - before_us);
    const std::int64_t at = sim::now_us();
    EXPECT_THROW(usleep(1000), sim::deadline_reached) << before_us << " us before";
    EXPECT_EQ(sim::now_us(), at) << before_us << " us before";
  }
}

void *hold_lock_for_ever(void *) {
  piLock(0);
  for (;;) {
    usleep(300000);
  }
}

TEST_F(SimThreads, TheScenarioEndWorksWhicheverThreadMovesTheClock) {
  const child_report child = run_in_child([] {
    piThreadCreate(hold_lock_for_ever);
    usleep(1000);
    sim::set_end_us(1000000);
    piLock(0);  // never given: only the other thread's sleeps move the clock
    return std::string("went on");
  });
  EXPECT_TRUE(child.exited) << child.problem;
  EXPECT_EQ(child.text, "");
}

void *random_sleeper(void *) {
  for (int i = 0; i < 50; ++i) {
    usleep(static_cast<useconds_t>((i * 37 % 5) * 10000));
    piLock(3);
    note(std::to_string(sim::current_thread()));
    usleep(10000);
    piUnlock(3);
  }
  return nullptr;
}

std::pair<std::uint64_t, std::vector<std::string>> run_three(std::uint64_t seed) {
  sim::set_seed(seed);
  sim::reset();
  journal.clear();
  piThreadCreate(random_sleeper);
  piThreadCreate(random_sleeper);
  random_sleeper(nullptr);
  usleep(10000000);
  return {sim::schedule_digest(), journal};
}

TEST_F(SimThreads, TheSameSeedGivesTheSameRunAndOtherSeedsOthers) {
  const auto first = run_three(7);
  const auto again = run_three(7);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.second.size(), 150u);
  std::set<std::vector<std::string>> runs;
  for (std::uint64_t seed = 0; seed < 8; ++seed) {
    runs.insert(run_three(seed).second);
  }
  EXPECT_GT(runs.size(), 1u);
}

// A stretch of the sleeps is drawn from the seed as well: the same seed and
// stretch give the same run, and a stretch gives orders that ties alone do
// not (each thread's sleeps lengthened apart from the others').
TEST_F(SimThreads, AStretchOfTheSleepsIsDrawnFromTheSeedToo) {
  const auto ties = run_three(7);
  sim::set_stretch_percent(10);
  const auto stretched = run_three(7);
  const auto again = run_three(7);
  sim::set_stretch_percent(0);
  EXPECT_EQ(stretched, again);
  EXPECT_NE(stretched.first, ties.first);
  EXPECT_EQ(stretched.second.size(), 150u);
  EXPECT_EQ(run_three(7), ties);  // off again: as before
}

}  // namespace
