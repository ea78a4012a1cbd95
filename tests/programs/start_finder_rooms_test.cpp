// The start-pose finder on rooms nobody drew, made by the room generator:
// an answer it gives holds on seeds it never used; where nothing holds it
// widens within its budget and says so first, its picture agreeing, the
// same bytes every time; and a search stopped by a signal leaves the
// picture that was there before, and nothing half written beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/programs/bench_run.h"
#include "tests/support/program_run.h"

namespace {

const std::string kFloor = std::string(ROBOT_ROOMS) + "/floor.yaml";

class StartFinderRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sim_reads_maps(PATROL_SIM, kFloor)) {
      GTEST_SKIP() << "this build of the sim reads no maps";
    }
    dir_ = make_scratch_dir("finder_rooms");
  }
  // The generated room of the seed, as its YAML file's path.
  std::string room(int seed) {
    const program_result r = run_program(ROOM_GENERATOR, {dir_, "--seed", std::to_string(seed)}, {});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return dir_ + "/room-" + std::to_string(seed) + ".yaml";
  }
  program_result find(std::vector<std::string> args) {
    args.insert(args.end(), {"--patrol", PATROL_SIM, "-j", "4"});
    return run_program(START_FINDER, args, {});
  }
  std::string dir_;
};

// Rooms 1 (a rectangle of 3.45 x 6.95 m, a box) and 4 (an L of 3.25 x
// 5.45 m, two boxes), each searched over a few places with one run a pose
// and the best checked on 22 runs (the fewest that can clear 85 %): the
// pose the first line recommends completes at least 9 of 10 runs on seeds
// from 1000001, which no search uses.
TEST_F(StartFinderRooms, TheRecommendedPoseHoldsOnSeedsTheSearchNeverUsed) {
  struct room_case {
    int seed;
    std::vector<std::string> area;
  };
  for (const room_case &c : std::vector<room_case>{{1, {"275", "325", "325", "375"}}, {4, {"275", "275", "325", "325"}}}) {
    const std::string map = room(c.seed);
    std::vector<std::string> args = {map, "--area"};
    args.insert(args.end(), c.area.begin(), c.area.end());
    args.insert(args.end(), {"--seeds", "1", "--check", "1", "--check-runs", "22"});
    const program_result r = find(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string lead = "start the patrol at 0 start ";
    ASSERT_EQ(r.out.rfind(lead, 0), 0u) << r.out;
    const std::string pose = r.out.substr(lead.size(), r.out.find(':') - lead.size());
    std::vector<std::string> words;
    for (std::size_t at = 0; at <= pose.size();) {
      const std::size_t end = std::min(pose.find(' ', at), pose.size());
      words.push_back(pose.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_EQ(words.size(), 3u) << pose;
    const program_result unseen =
        find({map, "--pose", words[0], words[1], words[2], "--seeds", "10", "--seed", "1000001"});
    ASSERT_EQ(unseen.exit_status, 0) << unseen.err;
    const std::string figure = "  # the course completes in ";
    const std::size_t at = unseen.out.find(figure);
    ASSERT_NE(at, std::string::npos) << unseen.out;
    EXPECT_GE(std::atoi(unseen.out.c_str() + at + figure.size()), 9) << "room " << c.seed << "\n" << r.out << unseen.out;
  }
}

// Room 2 (7.15 x 7.45 m, three boxes), searched over six places in the
// middle with one run a pose and 3 check runs (too few to clear 85 %): no
// checked pose holds, so the search widens to the diagonals and then to the
// places between the grid's, cut to its budget of 40 runs, and its first
// line says that nothing holds, naming the most common end and what was
// tried. The picture says the same, and a second search gives the same
// bytes.
TEST_F(StartFinderRooms, WhenNothingHoldsItWidensAndSaysSoFirst) {
  const std::string map = room(2);
  std::vector<std::string> outputs;
  std::vector<std::string> pictures;
  for (const char *name : {"first.svg", "second.svg"}) {
    const program_result r = find({map, "--area", "300", "300", "350", "325", "--seeds", "1", "--check", "1",
                                   "--check-runs", "3", "--widen", "40", "--picture", dir_ + "/" + name});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    outputs.push_back(r.out);
    pictures.push_back(read_file(dir_ + "/" + name));
  }
  const std::string &out = outputs[0];
  EXPECT_EQ(out.rfind("no start pose completes the course reliably in this room at these settings: the runs ended "
                      "most often with \"patrol ended: stuck\" (",
                      0),
            0u)
      << out;
  const std::string first_line = out.substr(0, out.find('\n'));
  EXPECT_NE(first_line.find("; tried 56 poses (6 places on a 25 cm grid and 1 between them, every 45 degrees, 1 run "
                            "each) and checked the 3 most promising on 3 runs each: the best, start "),
            std::string::npos)
      << first_line;
  for (const char *line : {"\nchecked: the 1 most promising pose, 3 runs each (seeds 2 to 4): 0 hold\n",
                           "\nnone holds: widening, within a budget of 40 runs\n",
                           "\nwidened to the headings in between (45, 135, 225 and 315 degrees) at the same places: "
                           "24 poses, 24 runs\n",
                           "\nwidened to the places between the grid's, every 45 degrees: 8 poses (of 16, as many "
                           "as the budget leaves), 8 runs\n",
                           "\nin all: 65 runs\n", "\nthe poses checked, none of which holds, each a scenario's start "
                                                   "line:\n0 start "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("\nstart the patrol at"), std::string::npos) << out;
  const std::string &picture = pictures[0];
  EXPECT_NE(picture.find(": no start pose completes the course reliably</text>"), std::string::npos);
  EXPECT_NE(picture.find(">No start pose holds; the patrol from the best checked, start "), std::string::npos);
  EXPECT_EQ(picture.find(">best</text>"), std::string::npos) << "no pose is marked the best";
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(pictures[0], pictures[1]);
}

// Stopped with SIGTERM in the middle of its runs, the search leaves the
// earlier picture under its name, whole, and no part of the new one.
TEST_F(StartFinderRooms, AStoppedSearchLeavesTheEarlierPictureAndNoPart) {
  const std::string map = room(2);
  const std::string pictures = dir_ + "/pictures";
  std::filesystem::create_directories(pictures);
  const std::string svg = pictures + "/room.svg";
  write_file(svg, "the earlier picture\n");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    exec_program(START_FINDER, {map, "--patrol", PATROL_SIM, "-j", "2", "--picture", svg});
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The part is made before the first run; the whole search takes minutes.
  const auto parts = [&] {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(pictures)) {
      n += entry.path().filename().string().rfind("room.svg.", 0) == 0 ? 1 : 0;
    }
    return n;
  };
  for (int k = 0; k < 2000 && parts() == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(parts(), 1);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(read_file(svg), "the earlier picture\n");
  EXPECT_EQ(parts(), 0);
}

}  // namespace
