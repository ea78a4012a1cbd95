// A board that stops reading its port (a board with native USB whose program
// hung, the driver's write buffers full): nothing the patrol sends goes out.
// That is a board that does not answer, ended under the same rule and
// within the same time as a silent board, and the end's frames cost the
// serial bound once, not once a byte. The simulated line keeps the robot
// backend's bound (1 s for the first byte, then every byte lost at once);
// the bytes lost are in the record, so a replay gives the same run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/programs/bench_run.h"

namespace {

using nlohmann::json;
using lines = std::vector<std::string>;

const std::string kSilent = "patrol ended: the board does not answer (no reply for 3.0 s)";

// Nothing over on channel 6, the battery full, walls at 100 cm on both
// sides, a front reading that changes as the robot drives.
std::string quiet(int until_s) {
  std::string s = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n";
  for (int t = 0; t < until_s; t += 4) {
    s += std::to_string(t) + " ranger f " + std::to_string(t % 8 == 0 ? 250 : 240) + "\n";
  }
  return s + std::to_string(until_s) + " end\n";
}

struct recorded_patrol {
  bench_run run;
  std::vector<json> entries;  // the record's, after its header
  std::string record;         // its path, in the scratch folder
};

class BoardNotReading : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/board-not-reading-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch_ = dir;
  }
  void TearDown() override {
    if (!scratch_.empty()) {
      std::system(("rm -rf '" + scratch_ + "'").c_str());
    }
  }

  recorded_patrol patrol(const std::string &scenario) const {
    recorded_patrol p;
    p.record = scratch_ + "/record.jsonl";
    p.run = run_bench(PATROL_SIM, scenario, {{"ROBOT_RECORD", p.record}});
    std::ifstream in(p.record);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      p.entries.push_back(json::parse(line));
    }
    return p;
  }

  std::string scratch_;
};

// Simulated seconds of the first console line that begins with text; -1 for none.
double console_s(const recorded_patrol &p, const std::string &text) {
  for (const json &e : p.entries) {
    if (e.value("call", "") == "console" && e.value("line", "").rfind(text, 0) == 0) {
      return e.value("sim_us", 0.0) / 1e6;
    }
  }
  return -1;
}

// Simulated seconds of the first byte lost, and how many were.
double first_lost_s(const recorded_patrol &p, long *lost) {
  double first = -1;
  *lost = 0;
  for (const json &e : p.entries) {
    if (e.value("call", "") == "serialPutchar" && e.contains("result") && e["result"] == -1) {
      first = first < 0 ? e.value("sim_us", 0.0) / 1e6 : first;
      ++*lost;
    }
  }
  return first;
}

// The time of the board's last frame received.
double last_frame_s(const lines &events) {
  double last = -1;
  for (const std::string &e : events) {
    if (board_frame_at(e) != std::string::npos) {
      last = std::stod(e.substr(0, e.find(' ')));
    }
  }
  return last;
}

TEST_F(BoardNotReading, EndsThePatrolAsABoardThatDoesNotAnswerWithinTheSameTime) {
  const recorded_patrol p = patrol(quiet(40) + "10 board deaf\n");
  const lines out = p.run.result.lines();
  EXPECT_EQ(p.run.result.exit_status, 4) << p.run.result.err;
  EXPECT_EQ(last_of(out), kSilent);
  EXPECT_EQ(report_problem(out, p.run.events), "");
  EXPECT_LE(last_frame_s(p.run.events), 10.0) << "the board read a frame after it stopped reading";
  long lost = 0;
  const double lost_s = first_lost_s(p, &lost);
  EXPECT_GE(lost_s, 10.0);
  EXPECT_LT(lost_s, 12.0);  // the first byte after it waits the bound (1 s) first
  EXPECT_GT(lost, 7);
  const double failsafe_s = console_s(p, "patrol: failsafe: the board does not answer");
  EXPECT_GE(failsafe_s, 13.0);  // 3 s without a reply, as for a silent board
  EXPECT_LE(failsafe_s, 14.0);  // and within 4 s of the last frame it read
  EXPECT_LE(console_s(p, "patrol ended: ") - failsafe_s, 1.1) << "the end's frames waited for each byte";
}

// The board stops reading just as the patrol ends: its stop and outputs-off
// frames cost one wait of the bound, and the patrol ends.
TEST_F(BoardNotReading, TheEndsFramesCostTheBoundOnce) {
  const recorded_patrol p = patrol(quiet(60) + "10 board deaf\n10 pin 12 1\n");
  const lines out = p.run.result.lines();
  EXPECT_EQ(p.run.result.exit_status, 0) << p.run.result.err;
  EXPECT_EQ(last_of(out), "patrol ended: the quit input (the left presence input)");
  EXPECT_EQ(report_problem(out, p.run.events), "");
  const double ended_s = console_s(p, "patrol ended: ");
  EXPECT_GE(ended_s, 10.0);
  EXPECT_LE(ended_s, 13.0) << "a wait of the bound for each byte would take 28 s";
}

TEST_F(BoardNotReading, AReplayOfTheRecordLosesTheSameBytesAndEndsTheSame) {
  const recorded_patrol p = patrol(quiet(40) + "10 board deaf\n");
  ASSERT_EQ(p.run.result.exit_status, 4);
  const program_result replayed = run_program(PATROL_REPLAY, {{"ROBOT_REPLAY", p.record}});
  EXPECT_EQ(replayed.exit_status, 4) << replayed.err;
  EXPECT_EQ(replayed.out, p.run.result.out);
}

// A board that reads again before 3 s have passed is no fault.
TEST_F(BoardNotReading, ABoardThatReadsAgainWithinTheRuleGoesOn) {
  const recorded_patrol p = patrol(quiet(30) + "10 board deaf\n11.5 board reading\n");
  const lines out = p.run.result.lines();
  EXPECT_EQ(p.run.result.exit_status, 0) << p.run.result.err;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rfind("patrol ended", 0), std::string::npos) << out.back();
  EXPECT_GT(last_frame_s(p.run.events), 20.0) << "the patrol did not go on";
}

// The bench programs go on at their own pace with a board that does not
// read (a wait of the bound once, not one a byte), their lines as always.
struct bench_case {
  const char *name;
  const char *program;
  std::string scenario;
  long lines_at_least;  // in 30 s: as many as without the fault, less the one wait
  std::string a_line;   // one of them
};

void PrintTo(const bench_case &c, std::ostream *os) { *os << c.name; }

class BenchWithABoardNotReading : public ::testing::TestWithParam<bench_case> {};

INSTANTIATE_TEST_SUITE_P(
    Benches, BenchWithABoardNotReading,
    ::testing::Values(bench_case{"AxesBench", AXES_BENCH_SIM, "0 channel 7 1 2 3\n5 board deaf\n30 end\n", 27,
                                 "x = 1, y = 2, z = 3"},
                      bench_case{"AlarmBench", ALARM_BENCH_SIM, "0 channel 6 0 0 1000\n5 board deaf\n30 end\n", 27,
                                 "1000"},
                      // A person in front from the start: a warning every few
                      // seconds, each with its output frames.
                      bench_case{"PresenceBench", PRESENCE_BENCH_SIM, "0 pin 18 1\n5 board deaf\n30 end\n", 55,
                                 "human_f = 1, human_l = 0, human_r = 0, human_b = 0"}),
    [](const ::testing::TestParamInfo<bench_case> &info) { return std::string(info.param.name); });

TEST_P(BenchWithABoardNotReading, GoesOnAtItsOwnPace) {
  const bench_case &c = GetParam();
  const bench_run run = run_bench(c.program, c.scenario);
  const lines out = run.result.lines();
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_GE(static_cast<long>(out.size()), c.lines_at_least);
  EXPECT_GT(count_of(out, c.a_line), c.lines_at_least / 2);
  EXPECT_LE(last_frame_s(run.events), 5.0) << "the board read a frame after it stopped reading";
}

}  // namespace
