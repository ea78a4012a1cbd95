// axes_bench end to end: the program built for the simulated robot, run as
// its own process against a scenario, seen from outside.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/program_run.h"

namespace {

class AxesBench : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_scratch_dir("axes"); }

  program_result run(const std::string &scenario) {
    write_file(dir_ + "/scenario", scenario);
    return run_program(AXES_BENCH_SIM, {{"ROBOT_SIM_SCENARIO", dir_ + "/scenario"},
                                        {"ROBOT_SIM_TRACE", dir_ + "/trace"}});
  }
  std::vector<std::string> trace() const { return split_trace(read_file(dir_ + "/trace")); }

  static std::vector<std::string> split_trace(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  std::string dir_;
};

TEST_F(AxesBench, PrintsChannelSevenOnceASecond) {
  const program_result r = run("0 channel 7 12 -3 400\n5.5 end\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "sim: the run ended at 5.500 s: the scenario's end\n");  // the sim's own line
  const std::vector<std::string> expected = {
      "Arduino opened",           "x = 12, y = -3, z = 400", "x = 12, y = -3, z = 400",
      "x = 12, y = -3, z = 400", "x = 12, y = -3, z = 400", "x = 12, y = -3, z = 400",
      "x = 12, y = -3, z = 400"};
  EXPECT_EQ(r.lines(), expected);
  // One query of channel 7 per pass: 50 ms of reply wait and a 1 s sleep.
  const std::vector<std::string> queries = {"0.000 board 7 0 0", "1.050 board 7 0 0", "2.100 board 7 0 0",
                                            "3.150 board 7 0 0", "4.200 board 7 0 0", "5.250 board 7 0 0"};
  EXPECT_EQ(trace(), queries);
}

TEST_F(AxesBench, LastValuesRepeatOnceTheBoardStopsAnswering) {
  const program_result r = run(
      "0 channel 7 12 -3 400\n"
      "1.5 channel 7 -1 -32768 32767\n"
      "2.5 board silent\n"
      "2.6 channel 7 1 1 1\n"
      "4.5 end\n");
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> expected = {
      "Arduino opened",          "x = 12, y = -3, z = 400",         "x = 12, y = -3, z = 400",
      "x = -1, y = -32768, z = 32767", "x = -1, y = -32768, z = 32767", "x = -1, y = -32768, z = 32767"};
  EXPECT_EQ(r.lines(), expected);
}

TEST_F(AxesBench, ShowsZerosUntilTheFirstReply) {
  // Opening resets the board; it boots for 1.5 s and answers nothing.
  const program_result r = run("0 channel 7 5 6 7\n0 boot 1.5\n3 end\n");
  const std::vector<std::string> expected = {"Arduino opened", "x = 0, y = 0, z = 0", "x = 0, y = 0, z = 0",
                                             "x = 5, y = 6, z = 7"};
  EXPECT_EQ(r.lines(), expected);
}

TEST_F(AxesBench, UnpluggedBoardEndsTheProgramWithStatus255) {
  const program_result r = run("0 board unplugged\n10 end\n");
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "failed to open Arduino\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(AxesBench, BoardUnpluggedWhileOpenRepeatsTheLastValuesEvenOncePluggedAgain) {
  // As a hung-up serial device: the open link keeps failing until the
  // program closes it and opens the device again, which it never does.
  const program_result r =
      run("0 channel 7 1 2 3\n1.5 board unplugged\n2.5 board plugged\n2.6 channel 7 9 9 9\n5.5 end\n");
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> expected = {"Arduino opened",      "x = 1, y = 2, z = 3", "x = 1, y = 2, z = 3",
                                             "x = 1, y = 2, z = 3", "x = 1, y = 2, z = 3", "x = 1, y = 2, z = 3",
                                             "x = 1, y = 2, z = 3"};
  EXPECT_EQ(r.lines(), expected);
}

TEST_F(AxesBench, AFaultyScenarioIsReportedByTheSimulator) {
  const program_result r = run("0 channel 9 1 2 3\n");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("scenario:1:"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(AxesBench, AScenarioOrTraceThatCannotBeUsedStopsTheRunAtStart) {
  const struct {
    const char *name;
    std::string scenario;
    std::string trace;
    const char *message;
  } cases[] = {
      {"scenario is a directory", dir_, dir_ + "/trace", "sim: the scenario file "},
      {"trace cannot be written", dir_ + "/scenario", dir_ + "/no/such/dir/trace", "sim: cannot write the trace file "},
  };
  write_file(dir_ + "/scenario", "1 end\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const program_result r =
        run_program(AXES_BENCH_SIM, {{"ROBOT_SIM_SCENARIO", c.scenario}, {"ROBOT_SIM_TRACE", c.trace}});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
  }
}

TEST_F(AxesBench, AScenarioWithoutAnEndEndsAfterTheDefaultTimeAndSaysSo) {
  for (const std::string scenario : {"", "0 channel 7 1 2 3\n"}) {
    SCOPED_TRACE("scenario \"" + scenario + "\"");
    const program_result r = run(scenario);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "sim: " + dir_ + "/scenario has no end line: the run ends at 3600 s of simulated time\n"
                     "sim: the run ended at 3600.000 s: the default end of a run with no end line\n");
    // A pass every 1.05 s: the last one starts at 3599.4 s.
    EXPECT_EQ(r.lines().size(), 1u + 3429u);
    const std::vector<std::string> board = trace();
    ASSERT_FALSE(board.empty());
    EXPECT_EQ(board.back(), "3599.400 board 7 0 0");
  }
}

TEST_F(AxesBench, EveryLineIsWrittenWholeWhenTheProgramIsKilled) {
  // A far end time: the program runs until it is killed, as on the robot. Each
  // line must already be out, so the output ends with a whole line.
  write_file(dir_ + "/scenario", "0 channel 7 123 456 789\n100000000 end\n");
  const std::string out = dir_ + "/out";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ROBOT_SIM_SCENARIO", (dir_ + "/scenario").c_str(), 1);
    freopen(out.c_str(), "w", stdout);
    exec_program(AXES_BENCH_SIM);
    _exit(127);
  }
  for (int waited_ms = 0; read_file(out).size() < 50000 && waited_ms < 10000; ++waited_ms) {
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const std::string text = read_file(out);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.rfind("x = 123, y = 456, z = 789\n"), text.size() - 26);
}

}  // namespace
