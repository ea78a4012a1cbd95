// A program run without a shell, waited for with its deadline: one that
// ends in time gives its status; one that outlives the deadline is killed
// with what it started and reaped. The deadlines here are a fraction of a
// second of real time, since the programs are real processes.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/spawn/spawn.h"
#include "tests/support/program_run.h"

namespace {

double seconds_since(const timespec &from) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - from.tv_sec) + static_cast<double>(now.tv_nsec - from.tv_nsec) / 1e9;
}

// Whether the process is gone or a zombie no one has reaped yet: either way
// it runs no more.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) {
    return true;
  }
  const std::size_t state = text.rfind(") ");
  return state != std::string::npos && text.size() > state + 2 && text[state + 2] == 'Z';
}

struct spawn_case {
  const char *name;
  std::string script;  // run by sh -c
  unsigned deadline_ms;
  int status;       // the wait status expected
  double most_s;    // real seconds it may take at most
};

void PrintTo(const spawn_case &c, std::ostream *os) { *os << c.name; }

class SpawnAndWait : public ::testing::TestWithParam<spawn_case> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnAndWait,
    ::testing::Values(spawn_case{"EndsInTime", "exit 3", 5000, 3 << 8, 2},
                      spawn_case{"SleepsPastItsDeadline", "sleep 30", 200, SIGKILL, 2},
                      spawn_case{"IgnoresSIGTERM", "trap '' TERM; sleep 30", 200, SIGKILL, 2}),
    [](const ::testing::TestParamInfo<spawn_case> &info) { return std::string(info.param.name); });

TEST_P(SpawnAndWait, GivesTheStatusOrKillsAtTheDeadline) {
  const char *const argv[] = {"sh", "-c", GetParam().script.c_str(), nullptr};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int status = platform_spawn::spawn_and_wait(argv, GetParam().deadline_ms);
  const double took = seconds_since(start);
  EXPECT_EQ(status, GetParam().status);
  EXPECT_LT(took, GetParam().most_s);
  if (GetParam().status == SIGKILL) {
    EXPECT_GE(took, GetParam().deadline_ms / 1000.0);
  }
}

TEST(SpawnAndWait, WhatTheProgramStartedIsKilledWithIt) {
  const std::string pid_file = make_scratch_dir("spawn") + "/pid";
  const std::string script = "sleep 30 & echo $! > " + pid_file + "; wait";
  const char *const argv[] = {"sh", "-c", script.c_str(), nullptr};
  EXPECT_EQ(platform_spawn::spawn_and_wait(argv, 300), SIGKILL);
  std::ifstream in(pid_file);
  pid_t sleeper = 0;
  ASSERT_TRUE(in >> sleeper);
  // SIGKILL is sent at once, but a loaded machine may take a moment to end
  // the process, and whoever adopted it to reap it: a zombie counts as ended.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (!has_ended(sleeper) && seconds_since(start) < 2) {
    const timespec look{0, 5000000};
    nanosleep(&look, nullptr);
  }
  EXPECT_TRUE(has_ended(sleeper)) << "the program's own child " << sleeper << " still runs";
  if (!has_ended(sleeper)) {
    kill(sleeper, SIGKILL);
  }
}

TEST(SpawnAndWait, AProgramThatCannotBeFoundIsStatus127) {
  const char *const argv[] = {"no-such-program-of-the-robot", nullptr};
  EXPECT_EQ(platform_spawn::spawn_and_wait(argv), 127 << 8);
  const char *const none[] = {nullptr};
  EXPECT_EQ(platform_spawn::spawn_and_wait(none), -1);
}

}  // namespace
