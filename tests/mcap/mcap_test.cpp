// record_to_mcap end to end: records of the sim and of the robot's build
// converted, and read back by the MCAP reference reader (check_mcap.mjs, on
// node, with @mcap/core and @foxglove/schemas from scripts/setup); one seed
// gives the same file twice; a record that cannot be used is refused as the
// replay refuses it, and nothing is left under the output's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "tests/programs/bench_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"
#include "tests/support/stand_in_board.h"

namespace {

using nlohmann::json;
using lines = std::vector<std::string>;

const std::string kTool = RECORD_TO_MCAP;
const std::string kRooms = ROBOT_ROOMS;
const std::string kFloorMap = kRooms + "/floor.yaml";

// The stand-in camera writes a real 320x240 JPEG.
void use_jpeg_camera(const robot_workdir &dir) {
  write_file(dir.root + "/bin/fswebcam", "#!/bin/sh\nfor last; do :; done\ncp '" MCAP_TESTS "/photo.jpg' \"$last\"\n",
             true);
}

struct made_record {
  std::string path;
  std::vector<std::string> map_args;  // for record_to_mcap: --map MAP X Y H, or none
  std::string summary;                // the sim's summary line, when in a room
  std::string skip;                   // why this build cannot make it
};

// The bundled scenario with its map line made absolute, and more lines.
std::string bundled(const std::string &name, const std::string &more = "") {
  const std::string text = read_file(kRooms + "/" + name);
  return std::regex_replace(text, std::regex("(\\n0 +map +)"), "$1" + kRooms + "/") + more;
}

made_record record_sim_patrol(const robot_workdir &dir, const std::string &scenario, bool in_the_floor,
                              const std::string &seed = "0", int status = 0) {
  made_record r;
  if (in_the_floor && !sim_reads_maps(PATROL_SIM, kFloorMap)) {
    r.skip = "this build of the sim reads no maps";
    return r;
  }
  use_jpeg_camera(dir);
  write_file(dir.root + "/scenario", scenario);
  r.path = dir.root + "/run.rec";
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_SIM_TRACE"] = dir.log;
  env["ROBOT_SIM_SEED"] = seed;
  env["ROBOT_RECORD"] = r.path;
  const program_result run = run_program(PATROL_SIM, env, dir.work);
  EXPECT_EQ(run.exit_status, status) << run.err;
  for (const std::string &e : dir.log_lines()) {
    const std::size_t at = e.find(" summary ");
    if (at != std::string::npos) {
      r.summary = e.substr(at + 9);
    }
  }
  if (in_the_floor) {
    r.map_args = {"--map", kFloorMap, "150", "60", "90"};  // floor.scn's start
  }
  return r;
}

// The patrol built for the robot, recording, against a stand-in board: from
// its first step for a second and a half, then stopped by SIGTERM.
made_record record_robot_patrol(const robot_workdir &dir) {
  made_record r;
  if (std::string(PATROL_STAND_IN_PI).empty()) {
    r.skip = "no robot build here";
    return r;
  }
  stand_in_board board;
  r.path = dir.root + "/run.rec";
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto &[name, value] : dir.env()) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    setenv("ROBOT_TEST_BOARD_PTY", board.path().c_str(), 1);
    setenv("ROBOT_RECORD", r.path.c_str(), 1);
    if (chdir(dir.work.c_str()) != 0) {
      _exit(126);
    }
    const int out = open((dir.root + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    exec_program(PATROL_STAND_IN_PI);
    _exit(127);
  }
  EXPECT_TRUE(board.wait_for(board_command::kStraight, 30, std::chrono::milliseconds(10000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return r;
}

// The node modules come from scripts/setup; without them the reference
// reader cannot be run, and the test says how to get it.
std::string reference_reader_missing() {
  if (std::string(NODE).empty()) {
    return "node was not found when this build was configured: run scripts/setup (it installs nodejs and npm), "
           "then configure again";
  }
  if (access(MCAP_TESTS "/node_modules/@mcap/core/package.json", R_OK) != 0 ||
      access(MCAP_TESTS "/node_modules/@foxglove/schemas/package.json", R_OK) != 0) {
    return "the MCAP reference reader is not installed in " MCAP_TESTS "/node_modules: run scripts/setup "
           "(npm ci there; CONTRIBUTING.md says more)";
  }
  return "";
}

// check_mcap.mjs on a file: what it found, or a failure saying why.
json read_back(const std::string &record, const std::string &mcap, const lines &flags) {
  lines argv = {NODE, MCAP_TESTS "/check_mcap.mjs", record, mcap};
  argv.insert(argv.end(), flags.begin(), flags.end());
  const program_result r = run_host_program(argv);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const json found = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(found.is_discarded()) << r.out << r.err;
  return found;
}

program_result convert(const std::string &record, const std::string &mcap, const lines &more = {}) {
  lines args = {record, mcap};
  args.insert(args.end(), more.begin(), more.end());
  return run_program(kTool, args, {});
}

// The summary's figure after its name ("distance 3480.0 cm" gives 3480.0).
std::string figure(const std::string &summary, const std::string &name) {
  std::smatch m;
  return std::regex_search(summary, m, std::regex(name + " ([0-9.]+)")) ? m[1].str() : "";
}

struct record_case {
  const char *name;
  std::function<made_record(const robot_workdir &)> make;
  std::vector<std::string> events;  // kinds of events that come in this order
  bool photographs;                      // it holds JPEG photographs
};

void PrintTo(const record_case &c, std::ostream *os) { *os << c.name; }

class ARecordInTheReferenceReader : public ::testing::TestWithParam<record_case> {};

INSTANTIATE_TEST_SUITE_P(
    Records, ARecordInTheReferenceReader,
    ::testing::Values(
        record_case{"TheBundledFloorPatrol",
                    [](const robot_workdir &dir) { return record_sim_patrol(dir, bundled("floor.scn"), true); },
                    {"ended", "record end"},
                    true},
        record_case{"ThePatrolEndedEarlyByTheOverCondition",
                    [](const robot_workdir &dir) {
                      return record_sim_patrol(dir, read_file(PATROL_SCENARIO) + "30 channel 6 0 0 100\n", false);
                    },
                    {"ended", "record end"},
                    true},
        record_case{"ThePatrolEndedByAFailsafe",
                    [](const robot_workdir &dir) {
                      return record_sim_patrol(dir, read_file(PATROL_SCENARIO) + "10 ranger f fail\n", false, "0", 4);
                    },
                    {"failsafe", "report", "ended", "record end"},
                    false},
        record_case{"TheRobotsBuildAgainstAStandInBoard", record_robot_patrol, {"ended", "record end"}, false}),
    [](const ::testing::TestParamInfo<record_case> &info) { return std::string(info.param.name); });

TEST_P(ARecordInTheReferenceReader, ReadsWholeWithEveryEntryInItsChannel) {
  const std::string missing = reference_reader_missing();
  ASSERT_EQ(missing, "");
  const robot_workdir dir("mcap-record");
  const made_record record = GetParam().make(dir);
  if (!record.skip.empty()) {
    GTEST_SKIP() << record.skip;
  }
  const std::string mcap = dir.root + "/run.mcap";
  const program_result converted = convert(record.path, mcap, record.map_args);
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_EQ(converted.err, "");
  lines flags;
  if (!record.map_args.empty()) {
    // The floor's course bumps into no wall: the dead-reckoned pose is the
    // room's, on the free floor all the way, as far as the room drove it.
    flags = {"--map", "--on-free-floor", "--distance-cm", figure(record.summary, "distance")};
  }
  const json found = read_back(record.path, mcap, flags);
  ASSERT_TRUE(found.is_object());
  const lines events = found["events"];
  auto at = events.begin();
  for (const std::string &kind : GetParam().events) {
    at = std::find(at, events.end(), kind);
    ASSERT_NE(at, events.end()) << "no " << kind << " event in its place: " << found["events"].dump();
  }
  EXPECT_EQ(events.back(), "record end");
  if (GetParam().photographs) {
    ASSERT_FALSE(found["photographs"].empty());
    EXPECT_EQ(found["photographs"][0]["width"], 320);
    EXPECT_EQ(found["photographs"][0]["height"], 240);
  }
  std::printf("%s: %s\n", GetParam().name, found.dump().c_str());
}

TEST(ConvertingARecord, OneSeedGivesTheSameFileTwice) {
  std::string first;
  for (int run = 0; run < 2; ++run) {
    const robot_workdir dir("mcap-seed");
    const made_record record = record_sim_patrol(dir, read_file(PATROL_SCENARIO), false, "7");
    ASSERT_EQ(convert(record.path, dir.root + "/run.mcap").exit_status, 0);
    const std::string file = read_file(dir.root + "/run.mcap");
    ASSERT_GT(file.size(), 1000u);
    if (run == 0) {
      first = file;
    } else {
      EXPECT_TRUE(file == first) << "the two files differ";
    }
  }
}

// A newer recorder's calls are left out and counted, not refused; an older
// record without simulated time takes its wall-clock times.
TEST(ConvertingARecord, LeavesOutCallsItDoesNotKnowAndReadsRecordsWithoutSimulatedTime) {
  const std::string missing = reference_reader_missing();
  ASSERT_EQ(missing, "");
  const robot_workdir dir("mcap-newer");
  const made_record record = record_sim_patrol(dir, read_file(PATROL_SCENARIO), false);
  const lines recorded = split_lines(read_file(record.path));
  std::string text = recorded.front() + "\n";
  long seq = 0;
  const auto add = [&](json j) {
    j["seq"] = ++seq;
    j.erase("sim_us");
    text += j.dump() + "\n";
  };
  for (std::size_t i = 1; i < recorded.size(); ++i) {
    json j = json::parse(recorded[i]);
    if (i == 10) {
      add({{"t_us", j["t_us"]}, {"thread", 1}, {"call", "millis"}, {"result", 1234}});
      add({{"t_us", j["t_us"]}, {"thread", 1}, {"call", "a_call_of_tomorrow"}, {"args", {1}}});
      add({{"t_us", j["t_us"]}, {"thread", 1}, {"call", "outside_run"},
           {"args", {"python", "../slackbot/slack_txt_patrol.py", "patrol: failsafe: a test"}}, {"result", 0}});
    }
    add(j);
  }
  const std::string changed = dir.root + "/changed.rec";
  write_file(changed, text);
  const std::string mcap = dir.root + "/changed.mcap";
  const program_result converted = convert(changed, mcap);
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_NE(converted.out.find("left out 1 entries of a_call_of_tomorrow, a call this tool does not know"),
            std::string::npos)
      << converted.out;
  EXPECT_EQ(converted.out.find("millis"), std::string::npos) << converted.out;
  const json found = read_back(changed, mcap, {});
  ASSERT_TRUE(found.is_object());
  EXPECT_EQ(found["metadata"]["left out: a_call_of_tomorrow"], "1");
}

struct refused_case {
  const char *name;
  std::function<std::string(const std::string &)> spoil;  // the record's text, spoilt
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class ARecordThatCannotBeConverted : public ::testing::TestWithParam<refused_case> {};

INSTANTIATE_TEST_SUITE_P(
    Records, ARecordThatCannotBeConverted,
    ::testing::Values(refused_case{"ALineGarbled",
                                   [](const std::string &t) {
                                     std::string s = t;
                                     s[s.find('\n', 200) + 1] = '#';
                                     return s;
                                   }},
                      refused_case{"AnotherFormatVersion",
                                   [](const std::string &t) {
                                     std::string s = t;
                                     return s.replace(s.find("\"version\":1"), 11, "\"version\":2");
                                   }},
                      refused_case{"Empty", [](const std::string &) { return std::string(); }},
                      // A line cut off is a crash's only at the record's end.
                      refused_case{"ALineCutOffInTheMiddle",
                                   [](const std::string &t) {
                                     const std::size_t cut = t.find('\n', t.size() / 2);
                                     return t.substr(0, cut - 10) + t.substr(cut);
                                   }},
                      refused_case{"NestedTooDeep",
                                   [](const std::string &t) {
                                     const std::size_t at = t.find("\"args\":[") + 8;
                                     return t.substr(0, at) + std::string(100000, '[') + "1" +
                                            std::string(100000, ']') + "," + t.substr(at);
                                   }}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return std::string(info.param.name); });

// Refused with the replay's own message and status, and the file already
// under the output's name is left as it was, with nothing beside it.
TEST_P(ARecordThatCannotBeConverted, IsRefusedAsTheReplayRefusesItAndNoFileIsWritten) {
  const robot_workdir dir("mcap-refused");
  write_file(dir.root + "/scenario", read_file(std::string(SCENARIOS) + "/axes_bench.scn"));
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = dir.root + "/scenario";
  env["ROBOT_RECORD"] = dir.root + "/good.rec";
  ASSERT_EQ(run_program(AXES_BENCH_SIM, env, dir.work).exit_status, 0);
  const std::string spoilt = dir.root + "/run.rec";
  write_file(spoilt, GetParam().spoil(read_file(dir.root + "/good.rec")));
  const std::string out_dir = make_scratch_dir("mcap-out");
  write_file(out_dir + "/run.mcap", "an earlier file");

  const program_result converted = convert(spoilt, out_dir + "/run.mcap");
  const program_result replayed = run_program(AXES_BENCH_REPLAY, {{"ROBOT_REPLAY", spoilt}});
  EXPECT_EQ(converted.exit_status, 2);
  EXPECT_EQ(replayed.exit_status, 2);
  ASSERT_EQ(replayed.err.rfind("replay: ", 0), 0u) << replayed.err;
  EXPECT_EQ(converted.err, "record_to_mcap: " + replayed.err.substr(8));
  EXPECT_EQ(converted.out, "");
  EXPECT_EQ(read_file(out_dir + "/run.mcap"), "an earlier file");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_dir), std::filesystem::directory_iterator()), 1);
}

#ifdef PATROL_KILLED_SIM
// Records cut by a crash: the patrol killed by SIGKILL at a point chosen by
// its record's entries (the same point at every run), or a whole record cut
// at a chosen byte as a kill in the middle of writing a line leaves it.
// Each converts up to its last whole entry, with a warning and a "record
// cut" event last, and replays up to there, ending with status 5.
struct cut_case {
  const char *name;
  const char *kill_after;  // ROBOT_TEST_KILL_AFTER, or "" for a run to its end
  std::function<std::string(const std::string &)> cut;  // the record cut so, or none
};

void PrintTo(const cut_case &c, std::ostream *os) { *os << c.name; }

class ARecordCutByACrash : public ::testing::TestWithParam<cut_case> {};

// The text up to `back` bytes before the line end that follows the first
// `marker` at or after `from` of the way through.
std::function<std::string(const std::string &)> cut_in_line(const std::string &marker, double from, std::size_t back) {
  return [marker, from, back](const std::string &t) {
    const std::size_t at = t.find(marker, static_cast<std::size_t>(static_cast<double>(t.size()) * from));
    return t.substr(0, t.find('\n', at) - back);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Records, ARecordCutByACrash,
    ::testing::Values(
        // Right after the first photograph of a photo stop, before its notice.
        cut_case{"KilledDuringAPhotoStop", "system 1", nullptr},
        // After the third byte of frame 101.
        cut_case{"KilledBetweenTwoBytesOfAFrame", "serialPutchar 703", nullptr},
        // The watch thread's ranging under way: its command written, its
        // result not yet read.
        cut_case{"KilledInARangingOfTheWatchThread", "wiringPiI2CWriteReg8 300", nullptr},
        cut_case{"CutInTheMiddleOfWritingALine", "", cut_in_line("\"call\"", 0.6, 25)},
        cut_case{"CutInTheMiddleOfAPhotographsLine", "", cut_in_line("\"photograph\"", 0, 40)},
        cut_case{"CutAfterALineEnd", "",
                 [](const std::string &t) { return t.substr(0, t.find('\n', t.size() * 2 / 5) + 1); }},
        // A line whole but for its line end is a whole entry.
        cut_case{"CutJustBeforeALineEnd", "", cut_in_line("\"call\"", 0.3, 0)},
        cut_case{"CutJustBeforeItsEnd",
                 "",
                 [](const std::string &t) { return t.substr(0, t.find_last_of('\n', t.size() - 2) + 1); }}),
    [](const ::testing::TestParamInfo<cut_case> &info) { return std::string(info.param.name); });

TEST_P(ARecordCutByACrash, ConvertsAndReplaysUpToItsLastWholeEntry) {
  const std::string missing = reference_reader_missing();
  ASSERT_EQ(missing, "");
  const robot_workdir dir("mcap-cut");
  use_jpeg_camera(dir);
  auto env = dir.env();
  env["ROBOT_SIM_SCENARIO"] = PATROL_SCENARIO;
  const std::string record = dir.root + "/run.rec";
  env["ROBOT_RECORD"] = record;
  env["ROBOT_TEST_KILL_AFTER"] = GetParam().kill_after;
  const program_result run = run_program(PATROL_KILLED_SIM, env, dir.work);
  if (*GetParam().kill_after != '\0') {
    ASSERT_EQ(run.exit_status, -1) << "not killed: " << run.err;
  } else {
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
  if (*GetParam().kill_after != '\0') {
    // Killed right after the entry chosen: it is the record's last.
    const std::string call = GetParam().kill_after;
    EXPECT_EQ(json::parse(split_lines(read_file(record)).back()).value("call", ""), call.substr(0, call.find(' ')));
  }
  if (GetParam().cut) {
    write_file(record, GetParam().cut(read_file(record)));
  }
  const std::string text = read_file(record);
  ASSERT_EQ(text.find("\"call\":\"end\""), std::string::npos) << "the record has its end";
  // The last whole line, the entry the tools stop at.
  const std::size_t after_last_end = text.find_last_of('\n') + 1;
  const bool tail_whole = json::parse(text.substr(after_last_end), nullptr, false).is_object();
  const std::size_t whole = text.back() == '\n' || tail_whole ? text.size() : after_last_end;
  const std::string last_line = std::to_string(std::count(text.begin(), text.begin() + whole, '\n') + (tail_whole ? 1 : 0));

  const std::string mcap = dir.root + "/run.mcap";
  const program_result converted = convert(record, mcap);
  ASSERT_EQ(converted.exit_status, 0) << converted.err;
  EXPECT_EQ(converted.err.rfind("record_to_mcap: warning: " + record + ":" + last_line +
                                    ": the record stops here without its end",
                                0),
            0u)
      << converted.err;
  EXPECT_EQ(converted.err.find("is cut off") != std::string::npos, whole != text.size()) << converted.err;
  const json found = read_back(record, mcap, {});
  ASSERT_TRUE(found.is_object());
  EXPECT_EQ(found["events"].back(), "record cut");
  EXPECT_EQ(found["cut"], true);

  std::map<std::string, std::string> replay_env = dir.env();
  replay_env["ROBOT_REPLAY"] = record;
  const program_result replayed = run_program(PATROL_REPLAY, replay_env, dir.work);
  EXPECT_EQ(replayed.exit_status, 5) << replayed.err;
  const lines said = split_lines(replayed.err);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().rfind("replay: " + record + ":" + last_line +
                                  ": the record stops here, cut off without its end; the program kept to it up to there",
                              0),
            0u)
      << replayed.err;
  // Every line the recorded run printed, and none past them.
  std::string printed;
  for (const std::string &line : split_lines(text.substr(0, whole))) {
    const json j = json::parse(line);
    if (j.value("call", "") == "console") {
      printed += j["line"].get<std::string>() + "\n";
    }
  }
  EXPECT_EQ(replayed.out, printed);
}
#endif

// The copy holds the record's photographs: it is as private as the record.
TEST(ConvertingARecord, WritesTheFileNoMoreReadableThanTheRecord) {
  const robot_workdir dir("mcap-mode");
  const made_record record = record_sim_patrol(dir, "0 channel 6 0 0 1000\n0 batt 780\n2 end\n", false);
  for (const mode_t mode : {0640, 0600, 0644}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(record.path.c_str(), mode), 0);
    const std::string mcap = dir.root + "/run.mcap";
    const mode_t mask = umask(022);
    const program_result r = convert(record.path, mcap);
    umask(mask);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(mcap.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

// What is wrong is said as it is: a folder for a record, a start that no run
// can have had; and a name that is not UTF-8 is no reason to fail.
TEST(ConvertingARecord, SaysAFolderAndAStartInAWallAndTakesAnyName) {
  const robot_workdir dir("mcap-said");
  const program_result folder = convert(dir.root, dir.root + "/run.mcap");
  EXPECT_EQ(folder.exit_status, 2);
  EXPECT_EQ(folder.err, "record_to_mcap: " + dir.root + ": a folder, not a record\n");

  const made_record record = record_sim_patrol(dir, "0 channel 6 0 0 1000\n0 batt 780\n2 end\n", false);
  if (sim_reads_maps(PATROL_SIM, kFloorMap)) {
    const struct {
      const char *x, *y;
      int status;
      const char *said;  // the start of what standard error says
    } starts[] = {
        {"150", "60", 0, ""},  // floor.scn's own
        {"-500", "60", 1, "record_to_mcap: the start pose (-500.0, 60.0) is inside a wall or off the map of "},
        {"2", "60", 1, "record_to_mcap: the start pose (2.0, 60.0) is inside a wall or off the map of "},
        {"150", "12", 0, "record_to_mcap: warning: the start pose (150.0, 12.0) puts the robot's disc (radius 15.0 cm) "
                         "into a wall of "},
    };
    for (const auto &start : starts) {
      SCOPED_TRACE(std::string(start.x) + " " + start.y);
      const program_result r = convert(record.path, dir.root + "/map.mcap", {"--map", kFloorMap, start.x, start.y, "90"});
      EXPECT_EQ(r.exit_status, start.status) << r.err;
      EXPECT_EQ(r.err.rfind(start.said, 0), 0u) << r.err;
      EXPECT_EQ(r.err.empty(), *start.said == '\0') << r.err;
    }
  }

  const std::string odd = dir.root + "/run-\xff\xfe.rec";
  ASSERT_EQ(rename(record.path.c_str(), odd.c_str()), 0);
  const program_result converted = convert(odd, dir.root + "/odd.mcap");
  EXPECT_EQ(converted.exit_status, 0) << converted.err;
  std::map<std::string, std::string> env = dir.env();
  env["ROBOT_REPLAY"] = odd;
  const program_result replayed = run_program(PATROL_REPLAY, env, dir.work);
  EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
}

// A small record of the robot's build, written here, whose messages are
// looked at one by one: what each entry becomes on its channel.
struct record_writer {
  std::string text = json{{"record", "security-robot record"}, {"version", 1}, {"program", "patrol"},
                          {"build", "linux"}, {"start", "2026-05-01T10:00:00Z"}, {"pid", 1}}
                         .dump() +
                     "\n";
  long seq = 0;
  void add(std::int64_t t_us, const std::string &call, const json &args = nullptr, const json &result = nullptr) {
    json j = {{"seq", ++seq}, {"t_us", t_us}, {"thread", 1}, {"call", call}};
    if (!args.is_null()) {
      j["args"] = args;
    }
    if (!result.is_null()) {
      j["result"] = result;
    }
    text += j.dump() + "\n";
  }
  // lost: the place of a byte that did not go out (a stalled line), or -1.
  void frame_sent(std::int64_t t_us, int cmd, int val1, int val2, int lost = -1) {
    const arduino_frame f = arduino_encode1(arduino_encode2({static_cast<std::int16_t>(cmd),
                                                             static_cast<std::int16_t>(val1),
                                                             static_cast<std::int16_t>(val2)}));
    for (std::size_t i = 0; i < f.size(); ++i) {
      add(t_us, "serialPutchar", {3, f[i]}, static_cast<int>(i) == lost ? json(-1) : json(nullptr));
    }
  }
  void frame_read(std::int64_t t_us, int cmd, int val1, int val2) {
    const arduino_frame f = arduino_encode1(arduino_encode2({static_cast<std::int16_t>(cmd),
                                                             static_cast<std::int16_t>(val1),
                                                             static_cast<std::int16_t>(val2)}));
    for (const std::uint8_t b : f) {
      add(t_us, "serialGetchar", {3}, b);
    }
  }
  void line(std::int64_t t_us, const std::string &text_line) {
    json j = {{"seq", ++seq}, {"t_us", t_us}, {"thread", 1}, {"call", "console"}, {"line", text_line}};
    text += j.dump() + "\n";
  }
};

// The record written, converted, and its messages read back by the reference
// reader, which also checks that their times keep the record's order; null,
// with the failure added, when a step failed.
json messages_of(const record_writer &r, const std::string &name) {
  const robot_workdir dir(name);
  const std::string record = dir.root + "/run.rec";
  write_file(record, r.text);
  const std::string mcap = dir.root + "/run.mcap";
  const program_result converted = convert(record, mcap);
  if (converted.exit_status != 0) {
    ADD_FAILURE() << "record_to_mcap: status " << converted.exit_status << ": " << converted.err;
    return nullptr;
  }
  return read_back(record, mcap, {"--messages"});
}

TEST(ConvertingARecord, GivesEachEntryItsMessage) {
  const std::string missing = reference_reader_missing();
  ASSERT_EQ(missing, "");
  record_writer r;
  r.add(0, "serialOpen", {"/dev/ttyACM0", 115200}, 3);
  r.frame_sent(1000, board_command::kRotate, 45, 90);  // a quarter turn left, 2 s
  r.add(2000, "usleep", {3000000});
  r.frame_sent(3000000, board_command::kGetBatt, 0, 0);
  r.frame_read(3010000, board_command::kGetBatt, 780, 0);
  r.add(3020000, "outside_run", {"python", "../slackbot/slack_txt_patrol.py", "x"}, 256);  // exited 1
  r.line(3030000, "patrol: failsafe: the board does not answer");
  r.line(3025000, "a line noted a little before the one ahead of it");  // t_us goes back once
  r.line(3040000, "patrol: failsafe cleared: the board answers again");
  r.add(3050000, "end", nullptr, nullptr);
  const json found = messages_of(r, "mcap-messages");
  ASSERT_TRUE(found.is_object());
  const json &by = found["by_topic"];

  // After the turn, the pose's quaternion is the heading's: 90 degrees about z.
  const json &turned = by["/pose"].back()["pose"]["orientation"];
  EXPECT_NEAR(turned["z"].get<double>(), std::sqrt(0.5), 1e-9) << turned;
  EXPECT_NEAR(turned["w"].get<double>(), std::sqrt(0.5), 1e-9) << turned;
  EXPECT_NEAR(turned["x"].get<double>(), 0, 1e-12);

  ASSERT_EQ(by["/board/received"].size(), 1u);
  EXPECT_EQ(by["/board/received"][0]["reply_to"], "get_batt");
  EXPECT_EQ(by["/board/received"][0]["values"], json::array({board_command::kGetBatt, 780, 0}));

  ASSERT_EQ(by["/outside"].size(), 1u);
  EXPECT_EQ(by["/outside"][0]["exit_status"], 1);
  EXPECT_EQ(by["/outside"][0]["signal"], 0);

  const json &console = by["/console"];
  ASSERT_EQ(console.size(), 3u);
  EXPECT_EQ(console[0]["level"], 3);  // WARNING
  EXPECT_EQ(console[1]["level"], 2);  // INFO
  EXPECT_EQ(console[2]["level"], 2);
  // The line noted early keeps its place, at the time of the one before it.
  EXPECT_EQ(console[1]["timestamp"], console[0]["timestamp"]);
  EXPECT_EQ(found["events"], json::array({"failsafe", "failsafe cleared", "record end"}));
}

// A frame with a byte that did not go out never reached the board: it is
// neither a sent command nor a move of the robot's pose.
TEST(ConvertingARecord, AFrameWithALostByteIsNotSent) {
  const std::string missing = reference_reader_missing();
  ASSERT_EQ(missing, "");
  for (const int lost : {0, 3, 6}) {
    SCOPED_TRACE("lost byte " + std::to_string(lost));
    record_writer r;
    r.add(0, "serialOpen", {"/dev/ttyACM0", 115200}, 3);
    r.frame_sent(1000, board_command::kRotate, 45, 90, lost);  // the turn that never went out
    r.frame_sent(2000, board_command::kGetBatt, 0, 0);
    r.add(3000000, "end", nullptr, nullptr);
    const json found = messages_of(r, "mcap-lost-byte");
    ASSERT_TRUE(found.is_object());
    const json &sent = found["by_topic"]["/board/sent"];
    ASSERT_EQ(sent.size(), 1u) << sent;
    EXPECT_EQ(sent[0]["cmd"], board_command::kGetBatt);
    const json &heading = found["by_topic"]["/pose"].back()["pose"]["orientation"];
    EXPECT_NEAR(heading["w"].get<double>(), 1, 1e-12) << heading;
  }
}

TEST(ConvertingARecord, AnOutputThatCannotBeWrittenIsStatusOneAndLeavesNothing) {
  const robot_workdir dir("mcap-unwritable");
  const made_record record = record_sim_patrol(dir, "0 channel 6 0 0 1000\n0 batt 780\n2 end\n", false);
  const program_result r = convert(record.path, dir.root + "/no/such/folder/run.mcap");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err.rfind("record_to_mcap: cannot write beside " + dir.root + "/no/such/folder/run.mcap", 0), 0u)
      << r.err;
  const program_result usage = convert(record.path, dir.root + "/run.mcap", {"--map"});
  EXPECT_EQ(usage.exit_status, 1);
  EXPECT_EQ(usage.err.rfind("usage: record_to_mcap RECORD OUT.mcap", 0), 0u) << usage.err;
  EXPECT_NE(access((dir.root + "/run.mcap").c_str(), F_OK), 0);
}

}  // namespace
