// The batch tool as a user runs it: short batches on the bundled floor, a
// batch whose every run fails, and settings that leave nowhere to put things.
#include <gtest/gtest.h>

#include <string>

#include "tests/programs/bench_run.h"
#include "tests/support/program_run.h"

namespace {

const std::string kFloor = std::string(ROBOT_ROOMS) + "/floor.yaml";

class PatrolBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim_reads_maps(PATROL_SIM, kFloor)) {
      GTEST_SKIP() << "this build of the sim reads no maps";
    }
  }
};

// run_program takes no arguments, so the batch is started through sh.
program_result run_batch(const std::string &arguments) {
  const std::string script = make_scratch_dir("batch") + "/run";
  write_file(script, "#!/bin/sh\nexec '" + std::string(PATROL_BATCH) + "' --patrol '" + PATROL_SIM + "' " + arguments + "\n",
             true);
  return run_program(script, {});
}

TEST_F(PatrolBatch, ShortRunsGiveALineEachAndTheTotals) {
  const program_result r = run_batch("-n 2 -j 2 --end 5 --room " + kFloor + " 150 60 90");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> out = r.lines();
  EXPECT_EQ(count_of(out, "totals: 2 runs"), 1) << r.out;
  EXPECT_EQ(count_of(out, "      2  (still patrolling at the scenario's end)"), 1) << r.out;
  EXPECT_NE(r.out.find("run 0 seed 1: (still patrolling at the scenario's end) | distance "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  closest approach to a wall: min "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  held moves: min "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  shortened moves: min "), std::string::npos) << r.out;
}

// Runs that the sim refuses are not patrols still going: each says its
// status and the sim's own message, and the batch ends with status 1.
TEST_F(PatrolBatch, RunsThatFailSayHowAndTheBatchFails) {
  const program_result r = run_batch("-n 2 --end 5 --room " + kFloor + " 5 5 90");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(count_of(r.lines(), "      2  (exit status 2)"), 1) << r.out;
  EXPECT_NE(r.out.find("(exit status 2) | sim: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("puts the robot's disc (radius 15.0 cm) into a wall"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bumps: min"), std::string::npos) << r.out;  // no figures from runs without a summary
}

TEST_F(PatrolBatch, AnAreaWithNoPlaceAwayFromTheStartIsRefused) {
  const program_result r = run_batch("-n 1 --area 140 50 160 70");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err.find("patrol_batch: --area leaves no place far enough from the start"), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
