// The start-pose finder as an owner runs it, on rooms small enough that the
// answer is known by hand: a corridor where only one heading completes the
// course, a closet where the robot cannot drive, a map with no free space;
// its refusals of bad arguments and maps; and the same answer, byte for
// byte, from the same input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/bench_run.h"
#include "tests/support/program_run.h"

namespace {

const std::string kFloor = std::string(ROBOT_ROOMS) + "/floor.yaml";

struct rect {
  double x0, y0, x1, y1;  // cm
};

// A map of 5 cm cells, written as a YAML file beside a plain PGM: free where
// a rectangle holds a cell's centre, wall elsewhere; the image's lower-left
// corner at (origin_x, origin_y) cm. Returns the YAML's path.
std::string write_room(const std::string &dir, const std::string &name, int columns, int rows, double origin_x,
                       double origin_y, const std::vector<rect> &free) {
  std::string pgm = "P2\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n255\n";
  for (int r = rows - 1; r >= 0; --r) {  // the top row first
    for (int c = 0; c < columns; ++c) {
      const double x = origin_x + 5 * c + 2.5;
      const double y = origin_y + 5 * r + 2.5;
      bool open = false;
      for (const rect &f : free) {
        open = open || (x >= f.x0 && x <= f.x1 && y >= f.y0 && y <= f.y1);
      }
      pgm += open ? "255 " : "0 ";
    }
    pgm += "\n";
  }
  write_file(dir + "/" + name + ".pgm", pgm);
  write_file(dir + "/" + name + ".yaml", "image: " + name + ".pgm\nresolution: 0.05\norigin: [" +
                                             std::to_string(origin_x / 100) + ", " + std::to_string(origin_y / 100) +
                                             ", 0.0]\noccupied_thresh: 0.65\nfree_thresh: 0.196\nnegate: 0\n");
  return dir + "/" + name + ".yaml";
}

// A corridor 4 m long and 2.2 m wide, east to west, its south wall at y -3,
// so that a place of the 25 cm grid's first row (y 25) is 28 cm from it.
std::string write_corridor(const std::string &dir) {
  return write_room(dir, "corridor", 84, 48, -13, -13, {{-3, -3, 397, 217}});
}

program_result find(const std::vector<std::string> &arguments) {
  std::vector<std::string> args = arguments;
  args.insert(args.end(), {"--patrol", PATROL_SIM, "-j", "4"});
  return run_program(START_FINDER, args, {});
}

std::vector<std::string> start_lines(const program_result &r) {
  std::vector<std::string> out;
  for (const std::string &line : r.lines()) {
    if (line.rfind("0 start ", 0) == 0) {
      out.push_back(line);
    }
  }
  return out;
}

class StartFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim_reads_maps(PATROL_SIM, kFloor)) {
      GTEST_SKIP() << "this build of the sim reads no maps";
    }
    dir_ = make_scratch_dir("start_finder");
  }
  std::string dir_;
};

// On the corridor's first row, 28 cm off the south wall, with more than 2 m
// of corridor to the west (x 275 to 325), exactly placed:
// - Facing east, the right ranger is within 15 cm of the wall, too near to
//   read, which the course takes for an open side, and its front beam's edge
//   meets the wall 61 cm ahead: leg 1 ends at once. Leg 2 faces the wall and
//   ends on its one held step. Leg 3 crosses the corridor northwards until
//   the north wall is within 100 cm ahead while every ray of the left beam
//   runs more than 2 m (west along the corridor); leg 4 drives west to its
//   two photo stops: the course completes.
// - Facing west, the right ranger reads the north wall 177 cm off: never
//   open, so leg 1 never ends.
// - Facing north or south, the right beam's edge meets the south wall 54 cm
//   off: never open either.
TEST_F(StartFinder, InACorridorOnlyTheHeadingWithTheWallOnTheRightCompletes) {
  const std::string map = write_corridor(dir_);
  const std::string svg = dir_ + "/corridor.svg";
  const program_result r =
      find({map, "--area", "270", "20", "330", "30", "--jitter", "0", "0", "--seeds", "2", "--best", "100",
            "--check-runs", "22", "--picture", svg});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("3 places on a 25 cm grid, 4 headings (every 90 degrees), 2 runs each (seeds 1 to 2, "
                       "jitter 0 cm and 0 degrees, to 960 s): 24 runs\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the course completes from 3 of the 12 poses (in all 2 runs from 3)\n"), std::string::npos)
      << r.out;
  // The three are checked on seeds after the screen's, hold, and the first
  // line recommends the best of them.
  EXPECT_NE(r.out.find("\nchecked: the 3 most promising poses, 22 runs each (seeds 3 to 24): 3 hold\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.rfind("start the patrol at 0 start ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" 25 0: the course completed in 22 of 22 check runs on seeds the screen did not use, at "
                       "least 85 % by the lower end of the Wilson score interval at 95 % confidence\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("widening"), std::string::npos) << "a pose holds: nothing to widen\n" << r.out;
  const std::vector<std::string> best = start_lines(r);
  ASSERT_EQ(best.size(), 3u) << r.out;
  for (const char *x : {"275", "300", "325"}) {
    EXPECT_EQ(std::count_if(best.begin(), best.end(),
                            [&](const std::string &line) {
                              return line.rfind("0 start " + std::string(x) +
                                                    " 25 0  # checked: the course completes in 22 of 22 runs, 0 bumps, ",
                                                0) == 0 &&
                                     line.find(", at least 85 %; screened: 2 of 2, round it") != std::string::npos;
                            }),
              1)
        << r.out;
  }
  // Every other run was stopped as stuck; none ended otherwise.
  EXPECT_NE(r.out.find("how the runs ended:\n      18  patrol ended: stuck\n       6  patrol ended: the course is "
                       "complete\n"),
            std::string::npos)
      << r.out;
  const std::string picture = read_file(svg);
  EXPECT_NE(picture.find("The patrol from the best pose, start "), std::string::npos);
  // The checked poses are ringed apart from the screened places, each in
  // the colour of a pose that holds.
  const std::size_t checked = picture.find("<g id=\"checked\">");
  ASSERT_NE(checked, std::string::npos);
  const std::string rings = picture.substr(checked, picture.find("</g>", checked) - checked);
  int holding = 0;
  const std::string ring = "r=\"15.00\" fill=\"none\" stroke=\"#0072b2\"";
  for (std::size_t at = rings.find(ring); at != std::string::npos; at = rings.find(ring, at + 1)) {
    ++holding;
  }
  EXPECT_EQ(holding, 3) << rings;
  EXPECT_NE(picture.find("<svg x=\""), std::string::npos) << "the patrol's own picture is beside the places";
  EXPECT_EQ(picture.rfind("</svg>\n"), picture.size() - 7);
}

// A closet 50 cm square round a robot 30 cm across: every straight move is
// held by the guard (its rangers too near to read), while the legs count
// their steps and end on those readings, so the patrol says the course is
// complete with nothing driven. That is no course, and no pose completes:
// the search widens to the diagonals (no place lies between the grid's
// here) and then says plainly, first, that nothing holds.
TEST_F(StartFinder, AClosetWhereTheRobotCannotDriveHasNoPoseThatCompletes) {
  const std::string map = write_room(dir_, "closet", 14, 14, -10, -10, {{0, 0, 50, 50}});
  const program_result r = find({map, "--seeds", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("1 place on a 25 cm grid, 4 headings (every 90 degrees), 1 run each (seed 1,"),
            std::string::npos)
      << r.out;
  // Held where it stands, the robot ends every leg on what its rangers read
  // and drives nothing: the patrol ends that as stuck.
  EXPECT_EQ(r.out.rfind("no start pose completes the course reliably in this room at these settings: the runs ended "
                        "most often with \"patrol ended: stuck\" (8 of 8 runs); tried 8 poses (1 place on a 25 cm "
                        "grid, every 45 degrees, 1 run each), and none completed a run to check\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nwidened to the headings in between (45, 135, 225 and 315 degrees) at the same places: 4 poses, "
                       "4 runs\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(start_lines(r).empty()) << r.out;
}

// A run that ends otherwise than a patrol does (here a "patrol" that only
// fails) is no answer about the room: said, counted by its status, and the
// search fails.
TEST_F(StartFinder, RunsThatDoNotEndAsAPatrolEndsFailTheSearch) {
  const std::string map = write_room(dir_, "closet", 14, 14, -10, -10, {{0, 0, 50, 50}});
  const program_result r = run_program(START_FINDER, {map, "--seeds", "1", "--patrol", "/bin/false"}, {});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.out.find("how the runs ended:\n       4  (exit status 1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("patrol_start_finder: the run from 0 start "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" with seed 1 did not end as a patrol ends: (exit status 1)"), std::string::npos) << r.err;
}

TEST_F(StartFinder, AMapWithNoPlaceForTheDiscIsRefusedBeforeAnyRun) {
  struct room {
    const char *name;
    std::vector<rect> free;
    const char *why;
  };
  const std::vector<room> rooms = {
      {"walls", {}, "fits nowhere in the map's free space on a 25 cm grid"},
      // 35 cm across: the disc fits, but not with the jitter beside it.
      {"slot", {{0, 0, 400, 35}}, "fits nowhere in the map's free space on a 25 cm grid"},
  };
  for (const room &c : rooms) {
    const std::string map = write_room(dir_, c.name, 90, 15, -10, -10, c.free);
    const program_result r = find({map});
    EXPECT_EQ(r.exit_status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "patrol_start_finder: " + map + ": the robot's disc (radius 15 cm, 20.1 cm with the jitter) " +
                         c.why + "\n")
        << c.name;
  }
}

// Each refused with status 2 before any run, naming the argument or file.
TEST_F(StartFinder, BadArgumentsAndMapsAreRefusedUpFront) {
  const std::string corridor = write_corridor(dir_);
  std::filesystem::create_directories(dir_ + "/with space");
  write_corridor(dir_ + "/with space");
  write_file(dir_ + "/no_resolution.yaml", "image: corridor.pgm\norigin: [0, 0, 0]\noccupied_thresh: 0.65\n"
                                           "free_thresh: 0.196\nnegate: 0\n");
  struct refusal {
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  };
  const std::vector<refusal> cases = {
      {{}, "patrol_start_finder: no map given (the room's YAML file)\nusage: patrol_start_finder MAP.yaml"},
      {{corridor, "--grid", "3"}, "patrol_start_finder: --grid is \"3\", expected a whole number from 5 to 500\n"},
      {{corridor, "--heading-step", "7"},
       "patrol_start_finder: --heading-step is \"7\", expected a whole divisor of 360\n"},
      {{corridor, "--seeds", "0"}, "patrol_start_finder: --seeds is \"0\", expected a whole number from 1 to 1000\n"},
      {{corridor, "--jitter", "5"}, "patrol_start_finder: --jitter needs 2 values\n"},
      {{corridor, "--jitter", "5", "-1"},
       "patrol_start_finder: --jitter DEG is \"-1\", expected a decimal number from 0 to 180\n"},
      {{corridor, "--box", "10", "10", "0", "20"},
       "patrol_start_finder: --box W is \"0\", expected a decimal number from 1 to 1000000\n"},
      {{corridor, "--area", "100", "0", "50", "200"}, "patrol_start_finder: --area needs X0 < X1 and Y0 < Y1\n"},
      {{corridor, "--grid", "5", "--heading-step", "1", "--seeds", "100"},
       "patrol_start_finder: more than 1000000 runs (more than 27 places, 360 headings, 100 seeds): give a coarser "
       "--grid, fewer headings or seeds, or an --area\n"},
      {{corridor, "--check", "101"}, "patrol_start_finder: --check is \"101\", expected a whole number from 0 to 100\n"},
      {{corridor, "--check-runs", "0"},
       "patrol_start_finder: --check-runs is \"0\", expected a whole number from 1 to 1000\n"},
      {{corridor, "--widen", "-5"},
       "patrol_start_finder: --widen is \"-5\", expected a whole number from 0 to 10000000\n"},
      {{corridor, "--pose", "100", "100"}, "patrol_start_finder: --pose needs 3 values\n"},
      {{corridor, "--pose", "100", "100", "360"},
       "patrol_start_finder: --pose H is \"360\", expected a decimal number from 0 to 359.9\n"},
      // 10 cm off the south wall: the disc and the jitter need 20.1 cm.
      {{corridor, "--pose", "100", "7", "0"},
       "patrol_start_finder: --pose 100 7 0: the robot's disc (radius 15 cm, 20.1 cm with the jitter) does not fit "
       "there in the map's free space\n"},
      {{corridor, "--speed", "2"}, "patrol_start_finder: unknown argument \"--speed\"\n"},
      {{corridor, corridor}, "patrol_start_finder: a second map \"" + corridor + "\""},
      {{dir_ + "/nothing.yaml"}, "patrol_start_finder: " + dir_ + "/nothing.yaml: cannot be read ("},
      {{dir_ + "/with space/corridor.yaml"},
       "patrol_start_finder: " + dir_ + "/with space/corridor.yaml: a scenario's map line cannot name a path with a "
       "space or a '#' in it ("},
      {{dir_ + "/no_resolution.yaml"},
       "patrol_start_finder: " + dir_ + "/no_resolution.yaml: resolution is missing (metres per pixel, from 0.01"},
      {{corridor, "--picture", dir_ + "/no/such/folder.svg"},
       "patrol_start_finder: cannot write the picture " + dir_ + "/no/such/folder.svg: No such file or directory\n"},
      {{corridor, "--patrol", dir_ + "/corridor.yaml"},
       "patrol_start_finder: no patrol program at " + dir_ + "/corridor.yaml (build it, or give --patrol)\n"},
  };
  for (const refusal &c : cases) {
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--patrol") == args.end()) {
      args.insert(args.begin(), {"--patrol", PATROL_SIM});  // first: the case's last argument may want values
    }
    const program_result r = run_program(START_FINDER, args, {});
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
  }
}

TEST_F(StartFinder, HelpIsTheUsageOnStandardOutput) {
  const program_result r = run_program(START_FINDER, {"--help"}, {});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.rfind("usage: patrol_start_finder MAP.yaml", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// The same map, seeds and grid, with the jitter drawn from the seeds: the
// same answer and the same picture, byte for byte.
TEST_F(StartFinder, TheSameInputGivesTheSameAnswerByteForByte) {
  const std::string map = write_corridor(dir_);
  std::vector<std::string> outputs;
  std::vector<std::string> pictures;
  for (const char *name : {"first.svg", "second.svg"}) {
    const program_result r = find({map, "--area", "270", "20", "330", "30", "--seeds", "1", "--check", "1",
                                   "--check-runs", "3", "--widen", "0", "--picture", dir_ + "/" + name});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    outputs.push_back(r.out);
    pictures.push_back(read_file(dir_ + "/" + name));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_NE(outputs[0].find("jitter 5 cm and 5 degrees"), std::string::npos) << outputs[0];
}

}  // namespace
