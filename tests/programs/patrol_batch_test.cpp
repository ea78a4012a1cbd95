// The batch tool as a user runs it: short batches on the bundled floor, a
// batch whose every run fails, and settings that leave nowhere to put things.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/programs/bench_run.h"
#include "tests/support/console_capture.h"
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
program_result run_batch(const std::string &arguments, const std::string &patrol = PATROL_SIM) {
  const std::string script = make_scratch_dir("batch") + "/run";
  write_file(script, "#!/bin/sh\nexec '" + std::string(PATROL_BATCH) + "' --patrol '" + patrol + "' " + arguments + "\n",
             true);
  return run_program(script, {});
}

// The floor's free space, as floor.yaml describes it (a west room, an east
// room, the corridor between, the pillar in the west room), shrunk by a
// person's radius: where a person's disc may be.
bool on_free_floor(double x, double y) {
  constexpr double r = 20;
  const auto inside = [](double px, double py, double x0, double y0, double x1, double y1) {
    return px > x0 && px < x1 && py > y0 && py < y1;
  };
  const bool floor = inside(x, y, 10 + r, 10 + r, 410 - r, 790 - r) || inside(x, y, 800 + r, 10 + r, 1190 - r, 790 - r) ||
                     inside(x, y, 400 - r, 340 + r, 810 + r, 460 - r);
  return floor && !inside(x, y, 110 - r, 470 - r, 190 + r, 530 + r);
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

// Runs that fail are not patrols still going: each says its status and its
// last line, and the batch ends with status 1.
TEST_F(PatrolBatch, RunsThatFailSayHowAndTheBatchFails) {
  const std::string failing = make_scratch_dir("failing") + "/patrol";
  write_file(failing, "#!/bin/sh\necho 'sim: something the sim refused' >&2\nexit 2\n", true);
  const program_result r = run_batch("-n 2 --end 5", failing);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(count_of(r.lines(), "      2  (exit status 2)"), 1) << r.out;
  EXPECT_NE(r.out.find("(exit status 2) | sim: something the sim refused"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bumps: min"), std::string::npos) << r.out;  // no figures from runs without a summary
}

// The room and the start are checked once, before any run: one message,
// naming the room, and no run (each run failed on its own line, naming a
// scenario file already removed).
TEST_F(PatrolBatch, ARoomThatWillNotDoIsRefusedOnceUpFront) {
  const struct {
    const char *room;
    std::string says;
  } rows[] = {
      {"150 60 90", ""},
      {"5 5 90", "patrol_batch: --room: the start pose (5.0, 5.0) puts the robot's disc (radius 15.0 cm) into a wall of " +
                     kFloor + "\n"},
  };
  const program_result wall = run_batch("-n 3 --end 5 --room " + kFloor + " " + rows[1].room);
  EXPECT_EQ(wall.exit_status, 2);
  EXPECT_EQ(wall.err, rows[1].says);
  EXPECT_EQ(wall.out, "");
  // Off the map is not into a wall: a start given in the wrong place or units.
  const program_result off = run_batch("-n 3 --end 5 --room " + kFloor + " 150 -600 90");
  EXPECT_EQ(off.exit_status, 2);
  EXPECT_EQ(off.err, "patrol_batch: --room: the start pose (150.0, -600.0) is off the map of " + kFloor + "\n");
  EXPECT_EQ(off.out, "");
  const std::string yaml = make_scratch_dir("no-map") + "/none.yaml";
  const program_result none = run_batch("-n 3 --end 5 --room " + yaml + " 150 60 90");
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_EQ(none.err.find("patrol_batch: --room: " + yaml + ": cannot be read"), 0u) << none.err;
  EXPECT_EQ(none.out, "");
}

// Runs that end in another order are printed in the order of their seeds:
// two batches give the same lines, byte for byte.
TEST_F(PatrolBatch, RunsArePrintedInSeedOrderAndTwoBatchesAreAlike) {
  const program_result first = run_batch("-n 8 -j 4 --seed 11 --end 40");
  const program_result second = run_batch("-n 8 -j 3 --seed 11 --end 40");
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  const std::vector<std::string> out = first.lines();
  for (int run = 0; run < 8; ++run) {
    ASSERT_GT(out.size(), static_cast<std::size_t>(run));
    EXPECT_EQ(out[run].find("run " + std::to_string(run) + " seed " + std::to_string(11 + run) + ": "), 0u) << out[run];
  }
}

TEST_F(PatrolBatch, HelpPrintsTheUsage) {
  for (const char *help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    const program_result r = run_batch(help);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.find("usage: patrol_batch [-n RUNS]"), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// --keep says where it keeps the runs; there, each run's scenario puts the
// person and their walk on free floor, clear of the walls and of that run's
// boxes (a seeded person once stood in the wall between the rooms).
TEST_F(PatrolBatch, KeepSaysWhereAndThePeopleWalkOnFreeFloor) {
  const program_result r = run_batch("-n 30 --end 1 --keep");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::string said = "patrol_batch: each run's folder is kept in ";
  ASSERT_EQ(r.err.find(said), 0u) << r.err;
  const std::string kept = r.err.substr(said.size(), r.err.find(' ', said.size()) - said.size());
  for (int run = 0; run < 30; ++run) {
    const std::string folder = kept + "/run-" + std::to_string(run) + "-seed-" + std::to_string(run + 1);
    SCOPED_TRACE(folder);
    std::vector<std::array<double, 4>> boxes;
    double from[2] = {0, 0};
    double to[2] = {0, 0};
    for (const std::string &line : split_lines(read_file(folder + "/scenario"))) {
      std::array<double, 4> b{};
      if (std::sscanf(line.c_str(), "0 box %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) == 4) {
        boxes.push_back(b);
      }
      double t = 0;
      std::sscanf(line.c_str(), "%lf person visitor appear %lf %lf", &t, &from[0], &from[1]);
      std::sscanf(line.c_str(), "%lf person visitor walk %lf %lf", &t, &to[0], &to[1]);
    }
    for (double f = 0; f <= 1; f += 0.01) {
      const double x = from[0] + (to[0] - from[0]) * f;
      const double y = from[1] + (to[1] - from[1]) * f;
      ASSERT_TRUE(on_free_floor(x, y)) << "the person at " << x << ", " << y;
      for (const auto &b : boxes) {
        // A box's cells, grown by the person's radius and a cell.
        ASSERT_FALSE(x > b[0] - 25 && x < b[0] + b[2] + 25 && y > b[1] - 25 && y < b[1] + b[3] + 25)
            << "the person at " << x << ", " << y << " in a box";
      }
    }
  }
  std::filesystem::remove_all(kept);
}

TEST_F(PatrolBatch, AnAreaWithNoPlaceAwayFromTheStartIsRefused) {
  const program_result r = run_batch("-n 1 --area 140 50 160 70");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err.find("patrol_batch: --area leaves no place far enough from the start"), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
