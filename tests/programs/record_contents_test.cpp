// What a record holds beside the seam's calls: the simulated time of every
// entry of a sim record, and the photograph a photograph command wrote; a
// record with photographs still plays back.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/record/base64.h"
#include "platform/seam/calls.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/record_lines.h"
#include "tests/support/robot_workdir.h"

namespace {

using nlohmann::json;

const std::string kPhotographCommand = "fswebcam -r 320x240 ./img/test1.jpg";

std::string program(const std::string &name) { return std::string(PROGRAMS_DIR) + "/" + name; }

struct recorded_run {
  program_result result;
  std::vector<json> record;
  std::string path;
};

recorded_run record_sim_run(const robot_workdir &dir, const std::string &name, const std::string &scenario,
                            const std::string &seed = "0") {
  write_file(dir.root + "/scenario", scenario);
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_SEED"] = seed;
  env["ROBOT_RECORD"] = dir.root + "/run.rec";
  recorded_run run;
  run.result = run_program(program(name + "_sim"), env, dir.work);
  run.path = dir.root + "/run.rec";
  run.record = record_lines(run.path);
  return run;
}

TEST(SimRecords, EveryEntryCarriesTheSimulatedTimeInOrder) {
  const robot_workdir dir("sim-time");
  const recorded_run run = record_sim_run(dir, "axes_bench", "0 channel 7 1 2 3\n9 end\n");
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  ASSERT_GT(run.record.size(), 2u);
  std::int64_t before = 0;
  for (std::size_t i = 1; i < run.record.size(); ++i) {
    ASSERT_TRUE(run.record[i].contains("sim_us")) << run.record[i].dump();
    const auto t = run.record[i]["sim_us"].get<std::int64_t>();
    EXPECT_GE(t, before) << run.record[i].dump();
    before = t;
  }
  EXPECT_EQ(run.record.back()["why"], "the scenario's end");
  EXPECT_EQ(run.record.back()["sim_us"], 9000000);
}

// Two runs of one seed differ only in the wall-clock times, the process and
// the start time, so that what is made from a record (an MCAP file, a diff)
// is the same for both.
TEST(SimRecords, OneSeedGivesTheSameEntriesOnceTheWallClockIsSetAside) {
  const auto wall_clock_set_aside = [](std::vector<json> record) {
    for (json &j : record) {
      j.erase("t_us");
      j.erase("pid");
      j.erase("start");
    }
    return record;
  };
  const robot_workdir first_dir("seed-first");
  const robot_workdir second_dir("seed-second");
  const std::string scenario = read_file(PATROL_SCENARIO);
  const recorded_run first = record_sim_run(first_dir, "patrol", scenario, "3");
  const recorded_run second = record_sim_run(second_dir, "patrol", scenario, "3");
  ASSERT_EQ(first.result.exit_status, 0) << first.result.err;
  ASSERT_GT(first.record.size(), 1000u);
  EXPECT_EQ(wall_clock_set_aside(first.record), wall_clock_set_aside(second.record));
}

struct photograph_case {
  const char *name;
  std::size_t bytes;     // what the stand-in camera writes (0: nothing)
  int status;            // its exit status
  const char *expected;  // "copied", "size only" or "none"
};

void PrintTo(const photograph_case &c, std::ostream *os) { *os << c.name; }

class APhotographInTheRecord : public ::testing::TestWithParam<photograph_case> {};

INSTANTIATE_TEST_SUITE_P(Cases, APhotographInTheRecord,
                         ::testing::Values(photograph_case{"Copied", 5000, 0, "copied"},
                                           photograph_case{"FarLargerThanAPhotograph", 300 * 1024, 0, "size only"},
                                           photograph_case{"OfACommandThatFailed", 5000, 1, "none"},
                                           photograph_case{"NeverWritten", 0, 0, "none"}),
                         [](const ::testing::TestParamInfo<photograph_case> &info) { return info.param.name; });

// presence_bench takes one photograph when someone stands in front for three
// polls; the stand-in camera copies bytes of every value into it.
TEST_P(APhotographInTheRecord, IsCopiedIntoItsCommandsEntryAndTheReplayKeepsToTheRecord) {
  const robot_workdir dir("photograph");
  std::string bytes;
  for (std::size_t i = 0; i < GetParam().bytes; ++i) {
    bytes += static_cast<char>(i * 7 % 256);
  }
  write_file(dir.root + "/photo", bytes);
  write_file(dir.root + "/bin/fswebcam",
             "#!/bin/sh\nfor last; do :; done\n" +
                 std::string(GetParam().bytes > 0 ? "cp \"" + dir.root + "/photo\" \"$last\"\n" : "") + "exit " +
                 std::to_string(GetParam().status) + "\n",
             true);
  const recorded_run run = record_sim_run(dir, "presence_bench", "0 pin 18 0\n1 pin 18 1\n2.8 pin 18 0\n4 end\n");
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  std::vector<json> photo_commands;
  for (const json &j : run.record) {
    if (j.value("call", "") == "system" && j["args"][0] == kPhotographCommand) {
      photo_commands.push_back(j);
    }
  }
  ASSERT_EQ(photo_commands.size(), 1u);
  const json &entry = photo_commands.front();
  EXPECT_EQ(entry["result"], GetParam().status == 0 ? 0 : GetParam().status << 8);
  const std::string expected = GetParam().expected;
  if (expected == "none") {
    EXPECT_FALSE(entry.contains("photograph")) << entry.dump();
  } else {
    ASSERT_TRUE(entry.contains("photograph"));
    EXPECT_EQ(entry["photograph"]["file"], "./img/test1.jpg");
    EXPECT_EQ(entry["photograph"]["size"], GetParam().bytes);
    EXPECT_EQ(entry["photograph"].contains("base64"), expected == "copied");
    if (expected == "copied") {
      std::vector<std::uint8_t> decoded;
      ASSERT_TRUE(robot_record::base64_decode(entry["photograph"]["base64"].get<std::string>(), &decoded));
      EXPECT_EQ(std::string(decoded.begin(), decoded.end()), bytes);
    }
  }
  const program_result replayed = run_program(program("presence_bench_replay"), {{"ROBOT_REPLAY", run.path}});
  EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, run.result.out);
}

// How a call's result reads in the docs' table of calls (docs/reference/record-format.md).
std::string result_text(const robot_record::call_entry &c) {
  switch (c.result) {
    case robot_record::result_kind::none: return "none";
    case robot_record::result_kind::wait_and_signal: return "[its status, the signal]";
    case robot_record::result_kind::whole: break;
  }
  if (c.least == INT_MIN && c.most == INT_MAX) {
    return "the wait status";
  }
  if (c.most == INT_MAX) {
    return std::to_string(c.least) + " or more";
  }
  return std::to_string(c.least) + " to " + std::to_string(c.most);
}

TEST(TheCatalogueOfCalls, IsTheReadmesTable) {
  std::string table = "| Call | Arguments | Result |\n|---|---|---|\n";
  for (const robot_record::call_entry *c : robot_record::all_calls()) {
    table += std::string("| `") + c->name + "` | " + (*c->args != '\0' ? c->args : "none") + " | " +
             result_text(*c) + " |\n";
  }
  EXPECT_EQ(file_block(ROBOT_RECORD_FORMAT_PAGE, "<!-- calls table: made from the catalogue in platform/seam/calls.h -->",
                       "<!-- end of the calls table -->"),
            table)
      << "the table of calls of docs/reference/record-format.md should read:\n" << table;
}

TEST(TheCatalogueOfCalls, NamesEachCallOnce) {
  std::set<std::string> names;
  for (const robot_record::call_entry *c : robot_record::all_calls()) {
    EXPECT_TRUE(names.insert(c->name).second) << c->name;
    EXPECT_EQ(robot_record::call_named(c->name), c);
  }
  EXPECT_EQ(robot_record::call_named("console"), nullptr);
}

}  // namespace
