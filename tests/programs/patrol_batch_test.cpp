// The batch tool as a user runs it: short batches on the bundled floor, a
// batch whose every run fails, and settings that leave nowhere to put things.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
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

// The patrol linked into the tool (each run a child forked from it), the
// same program started per run, and runs whose outside commands are run (as
// stand-ins that do nothing) all give the same lines, byte for byte.
TEST_F(PatrolBatch, ForkedStartedAndWithOutsideCommandsTheRunsAreTheSame) {
  const std::string copy = make_scratch_dir("started") + "/patrol_sim";
  std::filesystem::copy_file(PATROL_SIM, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  const std::string batch = "-n 6 -j 3 --seed 5 --end 120";
  const program_result forked = run_batch(batch);
  ASSERT_EQ(forked.exit_status, 0) << forked.err;
  EXPECT_EQ(run_batch(batch, copy).out, forked.out);
  EXPECT_EQ(run_batch(batch + " --outside").out, forked.out);
  // With the outside commands run, each run's folder has their stand-ins.
  const program_result kept = run_batch("-n 1 --end 1 --outside --keep");
  const std::string said = "patrol_batch: each run's folder is kept in ";
  ASSERT_EQ(kept.err.find(said), 0u) << kept.err;
  const std::string folder = kept.err.substr(said.size(), kept.err.find(' ', said.size()) - said.size());
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/run-0-seed-1/bin/python"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/run-0-seed-1/slackbot"));
  std::filesystem::remove_all(folder);
}

// A run that dies by a signal did not end as a patrol ends, even after its
// last line said it had: it is counted as such and the batch fails.
TEST_F(PatrolBatch, ARunKilledByASignalIsCountedAsSuchAndTheBatchFails) {
  const struct {
    const char *name;
    const char *script;
  } rows[] = {
      {"killed", "echo 'patrol started'\nkill -KILL $$\n"},
      {"a crash after its last line", "echo 'patrol ended: the course is complete'\nkill -SEGV $$\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string patrol = make_scratch_dir("dying") + "/patrol";
    write_file(patrol, std::string("#!/bin/sh\n") + row.script, true);
    const program_result r = run_batch("-n 2 --end 5", patrol);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(count_of(r.lines(), "      2  (ended by a signal)"), 1) << r.out;
    EXPECT_EQ(r.out.find("run 0 seed 1: (ended by a signal) | "), 0u) << r.out;
    EXPECT_EQ(r.out.find("still patrolling"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  patrol ended: the course is complete\n"), std::string::npos) << r.out;  // in the totals
  }
}

// A stand-in patrol whose summary gives, by its seed, the figures the totals
// are made of; its steps are its seed.
std::string patrol_with_figures() {
  const std::string patrol = make_scratch_dir("figures") + "/patrol";
  write_file(patrol,
             "#!/bin/sh\n"
             "case \"$ROBOT_SIM_SEED\" in\n"
             "  1) f='bumps 0, holds 2, shortened 0, closest approach 20.5' ;;\n"
             "  2) f='bumps 1, holds 0, shortened 0, closest approach 18.0' ;;\n"
             "  3) f='bumps 3, holds 5, shortened 0, closest approach 30.0' ;;\n"
             "  *) f='bumps 10, holds 1, shortened 4, closest approach 25.5' ;;\n"
             "esac\n"
             "echo 'patrol ended: the course is complete'\n"
             "echo \"100.000 summary distance 1000.0 cm, steps $ROBOT_SIM_SEED, photo stops 0, detections 0, "
             "warnings 0, shots 0, avoidances 0, $f cm, time 100.000 s\" > \"$ROBOT_SIM_TRACE\"\n",
             true);
  return patrol;
}

// The totals of four runs: each figure from its own field of the summary,
// and the median of an even count halfway between the middle two.
TEST_F(PatrolBatch, TheTotalsTakeEachFigureFromItsFieldAndTheMedianOfAnEvenCount) {
  const program_result r = run_batch("-n 4 --seed 1", patrol_with_figures());
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const std::vector<std::string> out = r.lines();
  for (const char *line : {"      4  patrol ended: the course is complete",
                           "  bumps: min 0.0, median 2.0, max 10.0",
                           "  runs with a bump: 3",
                           "  held moves: min 0.0, median 1.5, max 5.0",
                           "  shortened moves: min 0.0, median 0.0, max 4.0",
                           "  closest approach to a wall: min 18.0 cm, median 23.0 cm, max 30.0 cm",
                           "  bumps per run: 0: 1 runs; 1: 1 runs; 3: 1 runs; 10: 1 runs;"}) {
    EXPECT_EQ(count_of(out, line), 1) << line << "\n" << r.out;
  }
  // Three runs: the median is the middle one.
  const program_result odd = run_batch("-n 3 --seed 2", patrol_with_figures());
  EXPECT_EQ(count_of(odd.lines(), "  held moves: min 0.0, median 1.0, max 5.0"), 1) << odd.out;
}

// The finder's --each shows every run of a pose, each with its own seed, and
// that seed is the one the run had.
TEST_F(PatrolBatch, TheFindersEachShowsTheSeedsOfEveryPosesRuns) {
  const program_result r =
      run_program(START_FINDER,
                  {std::string(ROBOT_ROOMS) + "/room4x4.yaml", "--grid", "150", "--heading-step", "360", "--seeds", "3",
                   "--each", "--patrol", patrol_with_figures(), "-j", "4"},
                  {});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::map<long, int> seeds;
  for (const std::string &line : r.lines()) {
    long seed = 0;
    long steps = 0;
    const std::size_t at = line.find(" seed ");
    if (line.rfind("0 start ", 0) == 0 && at != std::string::npos &&
        std::sscanf(line.c_str() + at, " seed %ld: patrol ended: the course is complete | distance 1000.0 cm, steps %ld",
                    &seed, &steps) == 2) {
      EXPECT_EQ(steps, seed) << line;
      ++seeds[seed];
    }
  }
  ASSERT_GT(seeds[1], 0) << r.out;
  EXPECT_EQ(seeds[2], seeds[1]) << r.out;
  EXPECT_EQ(seeds[3], seeds[1]) << r.out;
}

}  // namespace
