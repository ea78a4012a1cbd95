// Records and their replays: every program recorded in the simulated robot
// and played back with the same console and no parting; a changed program
// that parts where it should; the robot build recorded against a stand-in
// board, whose bytes are the record's; records that cannot be used.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "link/arduino.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/record_lines.h"
#include "tests/support/robot_workdir.h"
#include "tests/support/stand_in_board.h"

namespace {

using nlohmann::json;

std::string program(const std::string &name) { return std::string(PROGRAMS_DIR) + "/" + name; }

// What the sim says when axes_bench.scn ends the run.
const std::string kAxesBenchEnd = "sim: the run ended at 9.000 s: the scenario's end\n";

program_result record_axes_bench(const std::string &record, const std::string &limit = "") {
  std::map<std::string, std::string> env = {{"ROBOT_RECORD", record},
                                            {"ROBOT_SIM_SCENARIO", std::string(SCENARIOS) + "/axes_bench.scn"}};
  if (!limit.empty()) {
    env["ROBOT_RECORD_LIMIT"] = limit;
  }
  return run_program(program("axes_bench_sim"), env);
}

struct played {
  program_result recorded;
  program_result replayed;
  std::string record;  // its path
};

played record_and_replay(const std::string &name, const std::string &scenario, const std::string &seed = "0",
                         const std::string &replay_program = "", const std::string &programs = PROGRAMS_DIR) {
  const robot_workdir dir("record");
  write_file(dir.root + "/scenario", scenario);
  played p;
  p.record = dir.root + "/run.rec";
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_SEED"] = seed;
  env["ROBOT_RECORD"] = p.record;
  p.recorded = run_program(programs + "/" + name + "_sim", env, dir.work);
  auto replay_env = dir.env();
  replay_env["ROBOT_REPLAY"] = p.record;
  p.replayed =
      run_program(replay_program.empty() ? programs + "/" + name + "_replay" : replay_program, replay_env, dir.work);
  return p;  // the folder, and the record in it, go when the test passes
}

struct program_case {
  const char *program;
  std::string scenario;
};

void PrintTo(const program_case &c, std::ostream *os) { *os << c.program; }

class ReplayOfASimRun : public ::testing::TestWithParam<program_case> {};

INSTANTIATE_TEST_SUITE_P(
    Programs, ReplayOfASimRun,
    ::testing::Values(program_case{"axes_bench", read_file(std::string(SCENARIOS) + "/axes_bench.scn")},
                      program_case{"alarm_bench", read_file(std::string(SCENARIOS) + "/alarm_bench.scn")},
                      program_case{"presence_bench", read_file(std::string(SCENARIOS) + "/presence_bench.scn")},
                      program_case{"patrol", read_file(PATROL_SCENARIO)}),
    [](const ::testing::TestParamInfo<program_case> &info) { return std::string(info.param.program); });

TEST_P(ReplayOfASimRun, GivesTheSameConsoleAndKeepsToTheRecord) {
  const played p = record_and_replay(GetParam().program, GetParam().scenario);
  ASSERT_EQ(p.recorded.exit_status, 0) << p.recorded.err;
  EXPECT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  EXPECT_EQ(p.replayed.out, p.recorded.out);
  EXPECT_EQ(p.replayed.err.find("parts"), std::string::npos);
  const std::vector<json> record = record_lines(p.record);
  ASSERT_GT(record.size(), 10u);
  EXPECT_EQ(record.front()["program"], GetParam().program);
  EXPECT_EQ(record.front()["build"], "sim");
  EXPECT_EQ(record.back()["call"], "end");
}

TEST(ReplayOfAPatrol, KeepsToTheRecordAcrossSeedsWithBothThreads) {
  for (const char *seed : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(std::string("seed ") + seed);
    const played p = record_and_replay("patrol", read_file(PATROL_SCENARIO), seed);
    EXPECT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
    EXPECT_EQ(p.replayed.out, p.recorded.out);
    std::set<int> threads;
    for (const json &j : record_lines(p.record)) {
      if (j.contains("thread")) {
        threads.insert(j["thread"].get<int>());
      }
    }
    EXPECT_EQ(threads, (std::set<int>{1, 2}));
  }
}

// On the robot the threads run side by side, so a line may be recorded after
// calls of another thread that the replay gives their turn later. Here the
// main thread's first line after starting the watch loop is moved past the
// watch loop's first calls: the replay prints it early and keeps on, where
// waiting for the line's turn with the stream held would stop both threads.
TEST(ReplayOfARobotRecord, TakesALineRecordedAfterAnotherThreadsCalls) {
  const played p = record_and_replay("patrol", read_file(PATROL_SCENARIO), "1");
  ASSERT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  std::vector<std::string> lines = split_lines(read_file(p.record));
  std::size_t main_line = 0;
  for (std::size_t i = 0; i < lines.size() && main_line == 0; ++i) {
    const json j = json::parse(lines[i]);
    if (j.value("call", "") == "piThreadCreated") {
      for (std::size_t k = i + 1; k < lines.size(); ++k) {
        const json n = json::parse(lines[k]);
        if (n.value("thread", 0) == 1 && n.value("call", "") == "console") {
          main_line = k;
          break;
        }
      }
    }
  }
  ASSERT_NE(main_line, 0u);
  std::size_t later = main_line + 1;  // past the watch loop's first three calls
  for (int calls = 0; later < lines.size() && calls < 3; ++later) {
    const json n = json::parse(lines[later]);
    calls += n.value("thread", 0) == 2 && n.value("call", "") != "console" ? 1 : 0;
  }
  const std::string moved = lines[main_line];
  lines.insert(lines.begin() + static_cast<long>(later), moved);
  lines.erase(lines.begin() + static_cast<long>(main_line));
  std::string text = lines.front() + "\n";  // the header, then the entries numbered anew
  for (std::size_t i = 1; i < lines.size(); ++i) {
    json j = json::parse(lines[i]);
    j["seq"] = i;
    text += j.dump() + "\n";
  }
  // Played where the run was, with img/ for the photographs it writes again.
  const robot_workdir dir("robot-record");
  write_file(dir.root + "/run.rec", text);
  const program_result replayed =
      run_program(program("patrol_replay"), {{"ROBOT_REPLAY", dir.root + "/run.rec"}}, dir.work);
  EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
  std::vector<std::string> got = split_lines(replayed.out);
  std::vector<std::string> want = split_lines(p.recorded.out);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// A lock is recorded once it is taken: a thread still waiting for one when
// the run ended has no entry for that wait, and waits in the replay too.
TEST(ReplayOfARecordEnd, AThreadWaitingForALockAtTheEndWaitsInTheReplayToo) {
  const played p = record_and_replay("lock_wait_at_exit", "1 end\n", "0", "", TEST_PROGRAMS_DIR);
  ASSERT_EQ(p.recorded.exit_status, 0) << p.recorded.err;
  EXPECT_EQ(p.recorded.out, "main has the lock; the end\n");
  EXPECT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  EXPECT_EQ(p.replayed.out, p.recorded.out);
  EXPECT_EQ(p.replayed.err, "");
}

TEST(ReplayOfAChangedProgram, PartsAtTheFirstCallThatDiffersAndSaysWhere) {
  // 450 is no over condition for alarm_bench (below 400), but it is for the
  // changed copy (below 500): the copy runs the over notice where the
  // recorded program slept.
  const played p = record_and_replay("alarm_bench", "0 channel 6 0 0 450\n3.5 end\n", "0", ALARM_BENCH_CHANGED_REPLAY);
  ASSERT_EQ(p.recorded.exit_status, 0);
  EXPECT_EQ(p.replayed.exit_status, 3);
  // The first sleep after the first reading of 450 is where they part.
  const std::vector<json> record = record_lines(p.record);
  std::size_t line = 0;
  bool seen = false;
  for (std::size_t i = 1; i < record.size(); ++i) {
    const std::string call = record[i].value("call", "");
    if (call == "console" && record[i]["line"] == "450") {
      seen = true;
    } else if (seen && call == "usleep") {
      line = i + 1;
      break;
    }
  }
  ASSERT_NE(line, 0u);
  EXPECT_EQ(p.replayed.err, "replay: " + p.record + ":" + std::to_string(line) +
                                ": the record has thread 1: usleep(1000000), the program (thread 1) called "
                                "system(\"python ../slackbot/slack_txt_over.py\")\n");
  EXPECT_EQ(p.replayed.out, "Arduino opened\n450\n");
}

// The record's line (the header is line 1) of the first entry of call
// after the console line "450", or of that console line itself.
std::size_t line_after_450(const std::vector<json> &record, const std::string &call) {
  bool seen = false;
  for (std::size_t i = 1; i < record.size(); ++i) {
    const std::string c = record[i].value("call", "");
    if (c == "console" && record[i]["line"] == "450") {
      if (call == "console") {
        return i + 1;
      }
      seen = true;
    } else if (seen && c == call) {
      return i + 1;
    }
  }
  return 0;
}

// A copy that sleeps for another time, or prints another line, parts at
// that sleep or line, whatever comes after it.
TEST(ReplayOfAChangedProgram, PartsAtAChangedArgumentAndAtAChangedLine) {
  struct row {
    const char *name;
    const char *copy;
    const char *call;
    const char *message;
  };
  const row rows[] = {
      {"an argument", ALARM_BENCH_SLEPT_REPLAY, "usleep",
       "the record has thread 1: usleep(1000000), the program (thread 1) called usleep(999000)"},
      {"a console line", ALARM_BENCH_PRINTED_REPLAY, "console",
       "the record has thread 1: console \"450\", the program (thread 1) printed \"z = 450\""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const played p = record_and_replay("alarm_bench", "0 channel 6 0 0 450\n3.5 end\n", "0", r.copy);
    ASSERT_EQ(p.recorded.exit_status, 0);
    EXPECT_EQ(p.replayed.exit_status, 3);
    const std::size_t line = line_after_450(record_lines(p.record), r.call);
    ASSERT_NE(line, 0u);
    EXPECT_EQ(p.replayed.err, "replay: " + p.record + ":" + std::to_string(line) + ": " + r.message + "\n");
  }
}

struct refused_case {
  const char *name;
  std::function<std::string(const std::string &)> spoil;  // the record's text, spoilt
  const char *message;                                     // what the message holds
  bool names_the_spoilt_line = false;                      // the first line that differs
};

// The record with the result of the first entry of call set to value (JSON).
std::string with_result(const std::string &text, const std::string &call, const std::string &value) {
  std::string out;
  bool done = false;
  for (std::string line : split_lines(text)) {
    if (!done && line.find("\"call\":\"" + call + "\"") != std::string::npos &&
        line.find("\"result\":") != std::string::npos) {
      json j = json::parse(line);
      j["result"] = json::parse(value);
      line = j.dump();
      done = true;
    }
    out += line + "\n";
  }
  return out;
}

std::function<std::string(const std::string &)> result_of(const char *call, const char *value) {
  return [call, value](const std::string &t) { return with_result(t, call, value); };
}

// One more entry, numbered on, after the record's end.
std::string with_a_line_after_the_end(const std::string &text) {
  const json last = json::parse(split_lines(text).back());
  const json more = {{"seq", last["seq"].get<long>() + 1}, {"t_us", 0}, {"thread", 1}, {"call", "usleep"},
                     {"args", {1000}}};
  return text + more.dump() + "\n";
}

std::size_t first_changed_line(const std::string &a, const std::string &b) {
  const std::vector<std::string> x = split_lines(a);
  const std::vector<std::string> y = split_lines(b);
  std::size_t i = 0;
  while (i < x.size() && i < y.size() && x[i] == y[i]) {
    ++i;
  }
  return i + 1;
}

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class ARecordThatCannotBeUsed : public ::testing::TestWithParam<refused_case> {};

// The text with the first `from` replaced by `to` (in the header, for these).
std::string replaced_once(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string drop_last_lines(const std::string &text, int n) {
  std::string out = text;
  for (int i = 0; i < n; ++i) {
    out.erase(out.find_last_of('\n', out.size() - 2) + 1);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ARecordThatCannotBeUsed,
    ::testing::Values(
        refused_case{"ALineCutOffBeforeTheEnd",
                     [](const std::string &t) {
                       const std::size_t a = t.find('\n', 300);
                       return t.substr(0, a - 20) + t.substr(a);
                     },
                     "not a JSON object: the record is corrupted", true},
        refused_case{"ALineGarbled",
                     [](const std::string &t) {
                       std::string s = t;
                       s[s.find('\n', 200) + 1] = '#';  // a line that is no longer JSON
                       return s;
                     },
                     "not a JSON object: the record is corrupted"},
        refused_case{"ALineMissing",
                     [](const std::string &t) {
                       const std::size_t a = t.find('\n', 300) + 1;
                       return t.substr(0, a) + t.substr(t.find('\n', a) + 1);
                     },
                     "out of sequence"},
        refused_case{"AnotherFormatVersion",
                     [](const std::string &t) { return replaced_once(t, "\"version\":1", "\"version\":2"); },
                     "a record of format version 2; this replay reads version 1"},
        // Fields of another type: refused, not thrown on.
        refused_case{"AVersionAsText",
                     [](const std::string &t) { return replaced_once(t, "\"version\":1", "\"version\":\"1\""); },
                     "a record of format version \"1\"; this replay reads version 1"},
        refused_case{"AProgramAsANumber",
                     [](const std::string &t) { return replaced_once(t, "\"program\":\"axes_bench\"", "\"program\":7"); },
                     "a record that names no program, not of axes_bench"},
        refused_case{"AnotherProgram",
                     [](const std::string &t) {
                       return replaced_once(t, "\"program\":\"axes_bench\"", "\"program\":\"patrol\"");
                     },
                     "a record of patrol, not of axes_bench"},
        refused_case{"NotARecord", [](const std::string &) { return std::string("hello\n"); }, "not a record of this system"},
        // Results a call never gives: each named at its own line.
        refused_case{"AResultAsText", result_of("serialGetchar", "\"abc\""),
                     "serialGetchar's result is \"abc\", expected a whole number from -1 to 255", true},
        refused_case{"AResultNull", result_of("serialGetchar", "null"), "serialGetchar's result is null", true},
        refused_case{"AResultTrue", result_of("serialGetchar", "true"), "serialGetchar's result is true", true},
        refused_case{"AResultWithAFraction", result_of("serialGetchar", "125.5"), "serialGetchar's result is 125.5",
                     true},
        refused_case{"AResultTooGreatForAnyInt", result_of("serialGetchar", "1e300"), "serialGetchar's result is 1e+300",
                     true},
        refused_case{"AResultPastTheIntRange", result_of("serialGetchar", "4294967363"),
                     "serialGetchar's result is 4294967363", true},
        refused_case{"AByteOutOfItsRange", result_of("serialGetchar", "256"), "serialGetchar's result is 256", true},
        refused_case{"ACountBelowMinusOne", result_of("serialDataAvail", "-2"),
                     "serialDataAvail's result is -2, expected a whole number from -1 to 2147483647", true},
        refused_case{"ALineAfterTheEnd", with_a_line_after_the_end, "a record goes on after its end", true},
        // Nested past what any record holds: refused before it is parsed,
        // where a copy of it would overflow the stack.
        refused_case{"AResultNestedTooDeep",
                     [](const std::string &t) {
                       const std::size_t line = t.rfind('\n', t.find("\"call\":\"serialGetchar\"")) + 1;
                       const std::size_t value = t.find("\"result\":", line) + 9;
                       const std::size_t after = t.find_first_not_of("-0123456789", value);
                       return t.substr(0, value) + std::string(100000, '[') + std::string(100000, ']') +
                              t.substr(after);
                     },
                     "nested deeper than 16 levels, which no record is: the record is corrupted", true}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return std::string(info.param.name); });

TEST_P(ARecordThatCannotBeUsed, IsRefusedWithStatusTwo) {
  const played p = record_and_replay("axes_bench", read_file(std::string(SCENARIOS) + "/axes_bench.scn"));
  ASSERT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  const std::string spoilt = make_scratch_dir("spoilt") + "/run.rec";
  write_file(spoilt, GetParam().spoil(read_file(p.record)));
  const program_result r = run_program(program("axes_bench_replay"), {{"ROBOT_REPLAY", spoilt}});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("replay: " + spoilt), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  if (GetParam().names_the_spoilt_line) {
    const std::string line = std::to_string(first_changed_line(read_file(p.record), read_file(spoilt)));
    EXPECT_EQ(r.err.find("replay: " + spoilt + ":" + line + ": "), 0u) << r.err;
  }
}

// A record cut off at its end, as a run that died leaves it: replayed up to
// its last whole entry, said at the start and at the cut, status 5.
TEST(ReplayOfACutRecord, KeepsToItUpToTheCutAndEndsWithStatusFive) {
  const played p = record_and_replay("axes_bench", read_file(std::string(SCENARIOS) + "/axes_bench.scn"));
  ASSERT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  const std::string whole = read_file(p.record);
  const struct {
    const char *name;
    std::string text;
    int last_line;  // the last whole entry's
  } cases[] = {
      {"three lines dropped", drop_last_lines(whole, 3), static_cast<int>(split_lines(whole).size()) - 3},
      {"its last line cut", whole.substr(0, whole.size() - 20), static_cast<int>(split_lines(whole).size()) - 1},
      {"nothing but its header", whole.substr(0, whole.find('\n') + 1), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = make_scratch_dir("cut") + "/run.rec";
    write_file(cut, c.text);
    const program_result r = run_program(program("axes_bench_replay"), {{"ROBOT_REPLAY", cut}});
    EXPECT_EQ(r.exit_status, 5) << r.err;
    const std::string at = cut + ":" + std::to_string(c.last_line) + ": ";
    EXPECT_EQ(r.err.rfind("replay: warning: " + at + "the record stops here without its end", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nreplay: " + at + "the record stops here, cut off without its end; the program kept to "
                         "it up to there"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(p.recorded.out.rfind(r.out, 0), 0u) << "not a part of the recorded console: " << r.out;
  }
}

// The patrol's watch thread taken out of its record (its end given to the
// main thread): the thread the program makes has no entries, and the replay
// parts at its first call instead of passing it over or waiting for good.
TEST(ReplayOfAChangedProgram, PartsAtAThreadTheRecordDoesNotHave) {
  const played p = record_and_replay("patrol", "0 channel 6 0 0 1000\n0 batt 780\n2 end\n");
  ASSERT_EQ(p.replayed.exit_status, 0) << p.replayed.err;
  const std::vector<std::string> lines = split_lines(read_file(p.record));
  std::string text = lines.front() + "\n";
  long seq = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    json j = json::parse(lines[i]);
    if (j["call"] == "end") {
      j["thread"] = 1;
    } else if (j["thread"] == 2) {
      continue;
    }
    j["seq"] = ++seq;
    text += j.dump() + "\n";
  }
  ASSERT_LT(seq, static_cast<long>(lines.size()) - 10) << "the record has no watch thread to take out";
  const std::string changed = make_scratch_dir("no-thread") + "/run.rec";
  write_file(changed, text);
  const robot_workdir dir("no-thread-replay");
  auto env = dir.env();
  env["ROBOT_REPLAY"] = changed;
  const program_result r = run_program(program("patrol_replay"), env, dir.work);
  EXPECT_EQ(r.exit_status, 3) << r.err;
  EXPECT_NE(r.err.find(", the program (thread 2) "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", in a thread the record does not have\n"), std::string::npos) << r.err;
}

TEST(Recording, ARecordThatCannotBeOpenedIsOneLineAndTheProgramRunsOn) {
  const program_result r = run_program(program("axes_bench_sim"), {{"ROBOT_RECORD", "/no/such/folder/run.rec"},
                                                                  {"ROBOT_SIM_SCENARIO", std::string(SCENARIOS) + "/axes_bench.scn"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err.find("record: cannot open /no/such/folder/run.rec"), 0u) << r.err;
  ASSERT_EQ(split_lines(r.err).size(), 2u);
  EXPECT_EQ(split_lines(r.err)[1] + "\n", kAxesBenchEnd);
  ASSERT_FALSE(r.lines().empty());
  EXPECT_EQ(r.lines().front(), "Arduino opened");
}

TEST(Recording, StopsAtItsSizeLimitWithOneLineSayingSo) {
  for (const char *limit : {"4096", "4K", "4k"}) {
    SCOPED_TRACE(limit);
    const std::string dir = make_scratch_dir("limit");
    const program_result r = record_axes_bench(dir + "/run.rec", limit);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, kAxesBenchEnd);
    const std::string text = read_file(dir + "/run.rec");
    EXPECT_LE(text.size(), 4096u);
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(json::parse(lines.back())["call"], "stopped");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.find("\"stopped\"") != std::string::npos; }),
              1);
    const program_result replayed = run_program(program("axes_bench_replay"), {{"ROBOT_REPLAY", dir + "/run.rec"}});
    EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
    EXPECT_NE(replayed.err.find("the record ends here (the record reached its size limit"), std::string::npos);
  }
}

// A service restarted after a failure records anew: the record of the run
// that failed is kept beside it.
TEST(Recording, KeepsTheRecordBeforeAsDotOneAndIsForOwnerAndGroupOnly) {
  const std::string dir = make_scratch_dir("kept");
  const std::string record = dir + "/run.rec";
  write_file(record, "the run before\n");
  ASSERT_EQ(chmod(record.c_str(), 0666), 0);
  ASSERT_EQ(record_axes_bench(record).exit_status, 0);
  EXPECT_EQ(read_file(record + ".1"), "the run before\n");
  struct stat st {};
  ASSERT_EQ(stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const std::string first = read_file(record);
  EXPECT_EQ(json::parse(split_lines(first).back())["call"], "end");
  ASSERT_EQ(record_axes_bench(record).exit_status, 0);
  EXPECT_EQ(read_file(record + ".1"), first);
}

TEST(Recording, APathThatIsNoRegularFileIsNotWrittenThrough) {
  const std::string dir = make_scratch_dir("not-a-file");
  const std::string target = dir + "/someone-elses";
  write_file(target, "not the recorder's\n");
  struct row {
    const char *name;
    std::function<bool(const std::string &)> make;
    const char *why;
  };
  const row rows[] = {
      {"a link", [&](const std::string &p) { return symlink(target.c_str(), p.c_str()) == 0; }, "it is a link"},
      {"a folder", [](const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }, "it is not a regular file"},
      {"a FIFO, which would block", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; },
       "it is not a regular file"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir + "/" + std::to_string(&r - rows) + ".rec";
    ASSERT_TRUE(r.make(path));
    const program_result run = record_axes_bench(path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "record: cannot open " + path + " (" + r.why + "); the program runs without recording\n" +
                           kAxesBenchEnd);
    EXPECT_EQ(read_file(target), "not the recorder's\n");
  }
}

TEST(Recording, ASizeLimitIsBytesOrKMOrGAndAnythingElseIsSaid) {
  struct row {
    const char *limit;
    bool said;
  };
  const row rows[] = {{"abc", true}, {"-5", true}, {"10X", true}, {"1000", true}, {"4 K", true},
                      {"10M", false}, {"1G", false}, {"99999999999999999999", false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.limit);
    const std::string dir = make_scratch_dir("limit-word");
    std::map<std::string, std::string> env = {{"ROBOT_RECORD", dir + "/run.rec"},
                                              {"ROBOT_RECORD_LIMIT", r.limit},
                                              {"ROBOT_SIM_SCENARIO", std::string(SCENARIOS) + "/axes_bench.scn"}};
    const program_result run = run_program(program("axes_bench_sim"), env);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, (r.said ? "record: ROBOT_RECORD_LIMIT is \"" + std::string(r.limit) +
                                     "\", not a size of at least 1024 bytes (such as 1048576, 512K, 10M or 1G); "
                                     "the record keeps to 268435456 bytes\n"
                               : std::string()) +
                           kAxesBenchEnd);
  }
}

// The robot build of axes_bench, recording, against a stand-in board on a
// pseudo-terminal for a little over two seconds, then stopped by SIGTERM.
TEST(RecordingOnTheRobot, TheBytesOfTheRecordAreTheBytesOnTheLine) {
  if (std::string(AXES_BENCH_STAND_IN_PI).empty()) {
    GTEST_SKIP() << "no robot build here";
  }
  stand_in_board board;
  ASSERT_FALSE(board.path().empty());
  const robot_workdir dir("robot-record");
  const std::string record = dir.root + "/run.rec";
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ROBOT_TEST_BOARD_PTY", board.path().c_str(), 1);
    setenv("ROBOT_RECORD", record.c_str(), 1);
    if (chdir(dir.work.c_str()) != 0) {
      _exit(126);
    }
    const int out = open((dir.root + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    exec_program(AXES_BENCH_STAND_IN_PI);
    _exit(127);
  }
  // Three queries of channel 7, a second apart.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (board.frames().size() < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);  // the recorder leaves the signal as it was

  const std::vector<json> lines = record_lines(record);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.front()["build"], "linux");
  EXPECT_EQ(lines.back()["call"], "end");
  EXPECT_EQ(lines.back()["why"], "stopped by signal 15");
  // The signal comes at any moment, so the record may end in the middle of
  // a frame the program was putting or a reply it was reading: the recorder
  // holds every other thread at its next entry once it writes the end, so a
  // frame cut short is the last thing on the line in the record, and at most
  // the one byte whose entry was held back went out besides.
  std::vector<std::uint8_t> put;
  std::vector<std::uint8_t> got;
  std::string last_serial;  // the call of the last serial entry before the end
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string call = lines[i].value("call", "");
    if (call == "serialPutchar") {
      put.push_back(static_cast<std::uint8_t>(lines[i]["args"][1].get<int>()));
    } else if (call == "serialGetchar" && lines[i]["result"].get<int>() >= 0) {
      got.push_back(static_cast<std::uint8_t>(lines[i]["result"].get<int>()));
    }
    last_serial = call.rfind("serial", 0) == 0 ? call : "";  // "": something else came after it
  }
  const std::size_t put_whole = put.size() / 7;
  if (put.size() % 7 != 0) {
    EXPECT_EQ(last_serial, "serialPutchar") << "a frame put cut short before the record's end";
  }
  if (got.size() % 7 != 0) {
    EXPECT_EQ(last_serial, "serialGetchar") << "a reply read cut short before the record's end";
  }
  // What the program put on the line, as frames, is what the board took,
  // once the board has read all that came (it may lag behind a busy machine).
  const auto read_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (board.frames().size() < put_whole && std::chrono::steady_clock::now() < read_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<stand_in_board::frame> taken = board.frames();
  ASSERT_GE(taken.size(), put_whole);
  // The seventh byte of a frame cut at six may have gone out unrecorded.
  ASSERT_LE(taken.size(), put_whole + (put.size() % 7 == 6 ? 1 : 0));
  for (std::size_t i = 0; i < put_whole; ++i) {
    arduino_frame f{};
    std::copy(put.begin() + static_cast<long>(7 * i), put.begin() + static_cast<long>(7 * i + 7), f.begin());
    const arduino_packet p = arduino_decode2(arduino_decode1(f));
    EXPECT_EQ(p.cmd, taken[i].cmd);
    EXPECT_EQ(p.val1, taken[i].val1);
    EXPECT_EQ(p.val2, taken[i].val2);
  }
  // What the program read is the board's replies, frame for frame: 0, 0, 1000
  // (the last one perhaps cut short, as above).
  const arduino_frame reply = arduino_encode1(arduino_encode2({0, 0, 1000}));
  ASSERT_GE(got.size(), 14u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], reply[i % 7]) << "byte " << i;
  }

  // And the robot's record plays back on the PC.
  const program_result replayed = run_program(program("axes_bench_replay"), {{"ROBOT_REPLAY", record}});
  EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
  EXPECT_EQ(replayed.out, read_file(dir.root + "/out"));
  EXPECT_NE(replayed.err.find("the record ends here (stopped by signal 15)"), std::string::npos) << replayed.err;
}

}  // namespace
