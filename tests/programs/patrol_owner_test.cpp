// What the owner is told, on whole patrols against scripted devices: the
// battery check and its confirmation, the rangers as the guard and the
// failsafes see them, the stuck ends and their photograph, the warnings'
// notices, the failsafes' notices around a hang-up, the report's figures
// and the time limit's setting. Each test is made to fail on one fault that
// a weaker test let through (a confirming comparison removed, a "too near"
// that sticks, a photograph dropped, a notice suppressed, a figure miscounted).
//
// Where a change must fall between two queries of the board, the test runs
// the scenario once without it, reads the query's time from the trace, and
// runs it again with the change placed there: the sim gives the same run up
// to the change, so the test holds however the patrol's timing moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

// The words of the lines and commands these tests look for, in one place:
// a change of wording is an edit here. The tests check meaning (which
// line, which numbers), not whole sentences.
namespace said {
const std::string kEnded = "patrol ended: ";
const std::string kNotStarted = "patrol not started: ";
const std::string kFailsafe = "patrol: failsafe: ";
const std::string kBatteryLine = "patrol: battery ";
const std::string kBatteryLow = "patrol ended: battery low (";
const std::string kCourseComplete = "patrol ended: the course is complete";
const std::string kOverEnd = "patrol ended: the over condition";
const std::string kStuck = "patrol ended: stuck (";
const std::string kStuckReadings = "the front rangers read the same";
const std::string kStuckPlace = "without getting 100 cm from one place";
const std::string kCmDriven = " cm driven";
const std::string kDoesNotAnswer = "does not answer";
const std::string kBackRanger = "back ranger (0x71)";
const std::string kTimeLimitSetting = "patrol not started: ROBOT_PATROL_LIMIT is \"";
// The outside commands as the stand-ins log them.
const std::string kBatteryNotice = "python ../slackbot/slack_txt_batt.py";
const std::string kWarningNotice = "python ../slackbot/slack_txt_warning.py";
const std::string kOverNotice = "python ../slackbot/slack_txt_over.py";
const std::string kPhotograph = "fswebcam -r 320x240 ./img/test1.jpg";
const std::string kPicture = "picture ";  // the stand-in picture notice: "picture <the photograph's content>"
const std::string kPatrolNotice = "python ../slackbot/slack_txt_patrol.py ";
const std::string kHungUpNotice = "the link hung up";
const std::string kBackNotice = "answers again";
const std::string kStoppedNotice = "Patrol stopped by a failsafe";
// The report: each figure and the words it stands beside.
const std::string kReport = "patrol report: ";
const std::string kLegs = "legs reached ";        // the number after
const std::string kAvoidances = "avoidances ";    // the number after
const std::string kBackedOff = " backed off";     // the number before
const std::string kWarnings = "warnings ";        // the number after
const std::string kShotFired = "the shot fired";  // else "the shot not fired"
const std::string kBatteryStart = " V at the start";       // the volts before
const std::string kBatteryLast = " V at the last reading";  // the volts before
}  // namespace said

// Frames as the trace gives them ("<cmd> <val1> <val2>").
const std::string kBatteryQuery = "12 0 0";
const std::string kChannel6Query = "6 0 0";
const std::string kStop = "1 0 0";
const std::string kIoOff = "8 0 0";
const std::string kBackOff = "2 30 -30";
const std::string kWholeStep = "2 30 30";

// Nothing over on channel 6, walls at 100 cm on both sides, the front
// reading changing every few seconds as it does when the robot drives;
// the battery left to the caller.
std::string quiet_without_battery(int until_s) {
  std::string s = "0 channel 6 0 0 1000\n0 ranger r 100\n0 ranger l 100\n";
  for (int t = 0; t < until_s; t += 4) {
    s += std::to_string(t) + " ranger f " + std::to_string(t % 8 == 0 ? 250 : 240) + "\n";
  }
  return s + std::to_string(until_s) + " end\n";
}

std::string quiet(int until_s) { return quiet_without_battery(until_s) + "0 batt 780\n"; }

bench_run patrol(const std::string &scenario, const std::map<std::string, std::string> &settings = {}) {
  return run_bench(PATROL_SIM, scenario, settings);
}

// "<seconds> <what>" for a scenario, the time to the millisecond.
std::string at(double s, const std::string &what) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f ", s);
  return t + what + "\n";
}

double time_of(const std::string &event) { return std::stod(event.substr(0, event.find(' '))); }

// The times of the trace's frames that are exactly this one.
std::vector<double> times_of(const lines &events, const std::string &frame) {
  std::vector<double> times;
  for (const std::string &e : events) {
    const std::size_t at = board_frame_at(e);
    if (at != std::string::npos && e.compare(at, std::string::npos, frame) == 0) {
      times.push_back(time_of(e));
    }
  }
  return times;
}

// The first time in times at or after from_s, or -1.
double first_from(const std::vector<double> &times, double from_s) {
  const auto t = std::find_if(times.begin(), times.end(), [from_s](double v) { return v >= from_s; });
  return t == times.end() ? -1 : *t;
}

// The patrol steps sent (straight moves at the step's speed, forwards), as
// their lengths in cm, with their times.
std::vector<std::pair<double, int>> steps_of(const lines &events) {
  std::vector<std::pair<double, int>> steps;
  for (const std::string &e : events) {
    const std::size_t at = board_frame_at(e);
    if (at != std::string::npos && e.compare(at, 5, "2 30 ") == 0) {
      const int cm = std::atoi(e.c_str() + at + 5);
      if (cm >= 0) {
        steps.emplace_back(time_of(e), cm);
      }
    }
  }
  return steps;
}

long lines_with(const lines &all, const std::string &part) {
  return std::count_if(all.begin(), all.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

long lines_beginning(const lines &all, const std::string &start) {
  return std::count_if(all.begin(), all.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; });
}

// A run that the scenario's end stopped while the patrol went on, steps
// sent after from_s.
void expect_still_patrolling(const bench_run &run, double from_s) {
  const lines out = run.result.lines();
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(lines_beginning(out, said::kEnded), 0) << last_of(out);
  EXPECT_GT(first_from(times_of(run.events, kWholeStep), from_s), from_s) << "no step after " << from_s << " s";
}

// ---------------------------------------------------------------------------
// Battery: a reading below ROBOT_BATTERY_LOW is asked again at once, and
// only a second reading below it too ends the patrol. A reading at the
// level is not below it and asks nothing more.

struct battery_case {
  const char *name;
  bool at_start;      // the start's reading, else the first photo stop's
  int first, second;  // hundredths of a volt: the reading, and what the board says from the query after it
  bool ends;          // battery low, with its notice
  bool asked_again;   // one more battery query than readings said
};

void PrintTo(const battery_case &c, std::ostream *os) { *os << c.name; }

class Battery : public ::testing::TestWithParam<battery_case> {};

INSTANTIATE_TEST_SUITE_P(
    Readings, Battery,
    ::testing::Values(battery_case{"ANoisyLowFrameAtTheStart", true, 700, 780, false, true},
                      battery_case{"ANoisyLowFrameAtAPhotoStop", false, 700, 780, false, true},
                      battery_case{"ASecondReadingAtTheLevel", false, 700, 750, false, true},
                      battery_case{"AReadingAtTheLevel", false, 750, 750, false, false},
                      battery_case{"AReadingAtTheLevelAtTheStart", true, 750, 750, false, false},
                      battery_case{"TwoReadingsBelow", false, 700, 690, true, true}),
    [](const ::testing::TestParamInfo<battery_case> &info) { return std::string(info.param.name); });

std::string volts(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d V", hundredths / 100, hundredths % 100);
  return text;
}

TEST_P(Battery, ALowReadingCountsOnlyWhenTheNextOneIsBelowTheLevelToo) {
  const battery_case &c = GetParam();
  const std::map<std::string, std::string> level = {{"ROBOT_BATTERY_LOW", "7.5"}};
  const std::string base = quiet_without_battery(50);
  const std::vector<double> queries = times_of(patrol(base + "0 batt 780\n", level).events, kBatteryQuery);
  ASSERT_GE(queries.size(), 2u);  // the start's, the first photo stop's
  const double query_s = queries[c.at_start ? 0 : 1];
  const std::string scenario = base + (c.at_start ? "" : "0 batt 780\n") +
                               at(c.at_start ? 0 : query_s - 0.5, "batt " + std::to_string(c.first)) +
                               at(query_s + 0.025, "batt " + std::to_string(c.second));
  const bench_run run = patrol(scenario, level);
  const lines out = run.result.lines();
  EXPECT_EQ(count_of(run.events, said::kBatteryNotice), c.ends ? 1 : 0);
  if (c.ends) {
    EXPECT_EQ(run.result.exit_status, 4);
    EXPECT_EQ(last_of(out).rfind(said::kBatteryLow, 0), 0u) << last_of(out);
    EXPECT_NE(last_of(out).find(volts(c.second)), std::string::npos) << last_of(out);  // the confirming reading
    return;
  }
  expect_still_patrolling(run, query_s + 1);
  // Every reading is said; a low one is asked again, once, at once.
  const long readings = lines_beginning(out, said::kBatteryLine);
  const std::vector<double> asked = times_of(run.events, kBatteryQuery);
  EXPECT_EQ(static_cast<long>(asked.size()), readings + (c.asked_again ? 1 : 0));
  if (c.asked_again) {
    EXPECT_LT(first_from(asked, query_s + 0.001) - query_s, 0.2);
  }
  // A low reading not confirmed is said with both readings; nothing else.
  const auto failsafe_lines = lines_beginning(out, said::kFailsafe);
  EXPECT_EQ(failsafe_lines, c.asked_again ? 1 : 0);
  if (c.asked_again) {
    const auto line = std::find_if(out.begin(), out.end(),
                                   [](const std::string &l) { return l.rfind(said::kFailsafe, 0) == 0; });
    ASSERT_NE(line, out.end());
    EXPECT_NE(line->find(volts(c.first)), std::string::npos) << *line;
    EXPECT_NE(line->find(volts(c.second)), std::string::npos) << *line;
  }
}

// ---------------------------------------------------------------------------
// Rangers.

// The back ranger, which no behaviour reads, is the guard's before a
// backing move: absent, its readings are no ranger failing.
TEST(Rangers, ThreeBackOffsWithTheBackRangerAbsentAreNoRangerFailing) {
  const bench_run run = patrol(quiet(30) + "0 ranger b absent\n" +
                               "3 ranger f 20\n3.8 ranger f 250\n9 ranger f 20\n9.8 ranger f 250\n"
                               "15 ranger f 20\n15.8 ranger f 250\n");
  const lines out = run.result.lines();
  const std::vector<double> back_offs = times_of(run.events, kBackOff);
  ASSERT_EQ(back_offs.size(), 3u);  // the guard let each through: nothing seen behind
  EXPECT_EQ(lines_with(out, said::kBackRanger + " " + said::kDoesNotAnswer), 0);
  expect_still_patrolling(run, back_offs.back() + 1);
}

// Something too near to read holds the steps; once it is no longer there,
// or the robot has turned away from it, the steps go out whole again.
struct nearness_case {
  const char *name;
  std::string scenario;
  double clear_from_s;  // every step from then on is whole
};

void PrintTo(const nearness_case &c, std::ostream *os) { *os << c.name; }

class TooNearThenOpen : public ::testing::TestWithParam<nearness_case> {};

INSTANTIATE_TEST_SUITE_P(
    Rangers, TooNearThenOpen,
    ::testing::Values(
        // The right side open: leg 1 ends on its first step, held at 0.3 s,
        // and the robot turns into leg 2 at 1.4 s to face open space (no
        // echo at all; the change falls between the two, since a ranger
        // that reads no echo right after one too near may be in its blind
        // zone), then into leg 3, whose left side stays closed.
        nearness_case{"TurnedAwayIntoOpenSpace",
                      "0 channel 6 0 0 1000\n0 batt 780\n0 ranger l 100\n0 ranger r 300\n0 ranger f 10\n"
                      "0.8 ranger f 0\n40 end\n",
                      1.5},
        // A box 10 cm ahead taken away: the front reads 250 again.
        nearness_case{"TheBoxTakenAway",
                      "0 channel 6 0 0 1000\n0 batt 780\n0 ranger l 100\n0 ranger r 100\n0 ranger f 10\n"
                      "4 ranger f 250\n30 end\n",
                      4}),
    [](const ::testing::TestParamInfo<nearness_case> &info) { return std::string(info.param.name); });

TEST_P(TooNearThenOpen, TheStepsGoOutWholeAgain) {
  const nearness_case &c = GetParam();
  const bench_run run = patrol(c.scenario);
  const auto steps = steps_of(run.events);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().second, 0);  // held while too near
  long whole = 0;
  for (const auto &[t, cm] : steps) {
    if (t > c.clear_from_s) {
      EXPECT_EQ(cm, 30) << "the step at " << t << " s";
      whole += cm == 30;
    }
  }
  EXPECT_GE(whole, 10);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
}

// ---------------------------------------------------------------------------
// Stuck.

// The ends whose notice goes with a photograph of what the robot faced,
// and some that have none. The photograph and its picture notice come
// after the stop frames, before the end's notice.
struct photograph_case {
  const char *name;
  std::string scenario;
  std::map<std::string, std::string> settings;
  std::string ended;  // the last line begins so
  bool photograph;
};

void PrintTo(const photograph_case &c, std::ostream *os) { *os << c.name; }

class EndsWithAPhotograph : public ::testing::TestWithParam<photograph_case> {};

INSTANTIATE_TEST_SUITE_P(
    Failsafes, EndsWithAPhotograph,
    ::testing::Values(
        photograph_case{"StuckWithReadingsThatNeverChange",
                        "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n90 end\n", {},
                        said::kStuck, true},
        photograph_case{"StuckInOnePlace",
                        "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n0 ranger f 10\n150 end\n",
                        {}, said::kStuck, true},
        photograph_case{"APresenceInputHeld", quiet(150) + "0 pin 26 1\n", {}, "patrol ended: the back presence input",
                        true},
        photograph_case{"TheTimeLimit", quiet(60), {{"ROBOT_PATROL_LIMIT", "0.25"}}, "patrol ended: the time limit",
                        false},
        photograph_case{"ARangerFailing", quiet(20) + "10 ranger fr fail\n", {}, "patrol ended: the front right ranger",
                        false}),
    [](const ::testing::TestParamInfo<photograph_case> &info) { return std::string(info.param.name); });

TEST_P(EndsWithAPhotograph, AsTheTableSays) {
  const photograph_case &c = GetParam();
  const bench_run run = patrol(c.scenario, c.settings);
  EXPECT_EQ(run.result.exit_status, 4) << run.result.err;
  EXPECT_EQ(last_of(run.result.lines()).rfind(c.ended, 0), 0u) << last_of(run.result.lines());
  ASSERT_TRUE(ends_with(run.frames(), kStopAndOff));
  // What came after the last frame: the end's stop and outputs off.
  const auto last_frame = std::find_if(run.events.rbegin(), run.events.rend(), [](const std::string &e) {
                            return board_frame_at(e) != std::string::npos;
                          }).base();
  const lines after(last_frame, run.events.end());
  EXPECT_EQ(count_of(after, said::kPhotograph), c.photograph ? 1 : 0);
  EXPECT_EQ(lines_beginning(after, said::kPicture), c.photograph ? 1 : 0);
  const auto stopped = std::find_if(after.begin(), after.end(), [](const std::string &e) {
    return e.rfind(said::kPatrolNotice + said::kStoppedNotice, 0) == 0;
  });
  ASSERT_NE(stopped, after.end()) << "no notice of the failsafe's end";
  if (c.photograph) {
    const auto picture = std::find_if(after.begin(), after.end(),
                                      [](const std::string &e) { return e.rfind(said::kPicture, 0) == 0; });
    EXPECT_LT(picture, stopped) << "the picture notice comes before the end's notice";
  }
}

// The front readings after a step against those before it: a change of 5
// cm is movement, one of 4 cm is not. The front alternates between 250 and
// 250 less the change every 2 s, so some steps see the change and some do
// not; 40 steps in a row without one are never reached unless a change
// that small is taken for none.
struct still_case {
  const char *name;
  int change_cm;
  bool stuck;
};

void PrintTo(const still_case &c, std::ostream *os) { *os << c.name; }

class FrontReadings : public ::testing::TestWithParam<still_case> {};

INSTANTIATE_TEST_SUITE_P(Stuck, FrontReadings,
                         ::testing::Values(still_case{"AChangeOf5cmIsMovement", 5, false},
                                           still_case{"AChangeOf4cmIsNone", 4, true}),
                         [](const ::testing::TestParamInfo<still_case> &info) { return std::string(info.param.name); });

TEST_P(FrontReadings, ChangeByLessThan5cmIsTheWheelsSlipping) {
  const still_case &c = GetParam();
  std::string s = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n";
  for (int t = 0; t < 120; t += 2) {
    s += std::to_string(t) + " ranger f " + std::to_string(t % 4 == 0 ? 250 : 250 - c.change_cm) + "\n";
  }
  const bench_run run = patrol(s + "120 end\n");
  const std::string last = last_of(run.result.lines());
  if (c.stuck) {
    EXPECT_EQ(run.result.exit_status, 4);
    EXPECT_EQ(last.rfind(said::kStuck, 0), 0u) << last;
    EXPECT_NE(last.find(said::kStuckReadings), std::string::npos) << last;
  } else {
    expect_still_patrolling(run, 110);
  }
}

// A course held by the guard in one place from its first step: the legs
// end on what the rangers read, with the right and left sides open. It
// drives only the steps it makes before something comes too near to read
// (25 cm each, the front reading 45 cm), and with less than 100 cm driven
// in all it is no course patrolled.
struct driven_case {
  const char *name;
  int steps;  // of 25 cm before the front comes too near
  bool stuck;
};

void PrintTo(const driven_case &c, std::ostream *os) { *os << c.name; }

class CourseDriven : public ::testing::TestWithParam<driven_case> {};

INSTANTIATE_TEST_SUITE_P(Stuck, CourseDriven,
                         ::testing::Values(driven_case{"About50cm", 2, true}, driven_case{"About75cm", 3, true},
                                           driven_case{"Exactly100cm", 4, false}),
                         [](const ::testing::TestParamInfo<driven_case> &info) { return std::string(info.param.name); });

TEST_P(CourseDriven, ACourseEndedWithLessThan100cmDrivenIsStuck) {
  const driven_case &c = GetParam();
  const std::string base = "0 channel 6 0 0 1000\n0 batt 780\n0 ranger l 300\n0 ranger r 300\n120 end\n";
  // The steps' times with the front too near throughout: a held step and a
  // shortened one take the same time.
  const auto held = steps_of(patrol(base + "0 ranger f 10\n").events);
  ASSERT_GT(held.size(), static_cast<std::size_t>(c.steps));
  const bench_run run =
      patrol(base + "0 ranger f 45\n" + at(held[static_cast<std::size_t>(c.steps - 1)].first + 0.5, "ranger f 10"));
  int driven = 0;
  for (const auto &step : steps_of(run.events)) {
    driven += step.second;
  }
  ASSERT_EQ(driven, 25 * c.steps);
  const std::string last = last_of(run.result.lines());
  if (c.stuck) {
    EXPECT_EQ(run.result.exit_status, 4);
    EXPECT_EQ(last.rfind(said::kStuck, 0), 0u) << last;
    EXPECT_NE(last.find(" " + std::to_string(driven) + said::kCmDriven), std::string::npos) << last;
  } else {
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(last, said::kCourseComplete);
  }
  EXPECT_TRUE(ends_with(run.frames(), kStopAndOff));
}

// The count of steps near one place starts again at each new leg: a robot
// held for most of the rule's 60 steps in leg 1, whose leg then ends (the
// right side opens), is stopped only after 60 more in leg 3, and is stopped
// there.
TEST(Stuck, ANewLegCountsItsStepsNearOnePlaceAfresh) {
  const bench_run run = patrol("0 channel 6 0 0 1000\n0 batt 780\n0 ranger r 100\n0 ranger l 100\n0 ranger f 10\n"
                               "66 ranger r 300\n69 ranger r 100\n300 end\n");
  const lines out = run.result.lines();
  EXPECT_EQ(run.result.exit_status, 4);
  EXPECT_EQ(last_of(out).rfind(said::kStuck, 0), 0u) << last_of(out);
  EXPECT_NE(last_of(out).find(said::kStuckPlace), std::string::npos) << last_of(out);
  EXPECT_GE(count_of(out, "run_way = 1"), 40);  // most of 60 in leg 1
  EXPECT_GE(count_of(out, "run_way=3"), 59);    // and 60 more in leg 3
  EXPECT_EQ(count_of(run.frames(), "3 50 180"), 1);  // into leg 3, once
}

// ---------------------------------------------------------------------------
// Warnings.

// The warning's notices are limited to one a minute while a warning lasts;
// a new warning, after the last one ended, gets its own notice however soon.
TEST(Warnings, APersonConfirmedSoonAfterAWarningEndedGetsANoticeOfTheirOwn) {
  const std::string base = quiet(100) + "23 pin 18 1\n30 pin 18 0\n";
  const bench_run first = patrol(base);
  ASSERT_EQ(count_of(first.events, said::kWarningNotice), 1);
  // The warning ended when the outputs went off; the next photo stop's stop
  // comes some 25 s after it.
  const double ended_s = times_of(first.events, kIoOff).front();
  const double next_stop_s = first_from(times_of(first.events, kStop), ended_s);
  ASSERT_GT(next_stop_s, ended_s);
  ASSERT_LT(next_stop_s - ended_s, 40);  // well within a minute of the first notice
  const bench_run run = patrol(base + at(next_stop_s, "pin 18 1") + at(next_stop_s + 8, "pin 18 0"));
  EXPECT_EQ(count_of(run.events, said::kWarningNotice), 2);
  // The second after the first warning had ended (its outputs off).
  const auto first_ended = std::find_if(run.events.begin(), run.events.end(), [](const std::string &e) {
    return board_frame_at(e) != std::string::npos && e.substr(board_frame_at(e)) == kIoOff;
  });
  EXPECT_EQ(count_of(lines(first_ended, run.events.end()), said::kWarningNotice), 1);
  expect_still_patrolling(run, next_stop_s + 10);
}

// Every picture notice shows a photograph of its own: during a warning that
// goes on, the photographs are limited, and their picture notices with them.
TEST(Warnings, NoMorePictureNoticesThanPhotographs) {
  const bench_run run = patrol(quiet(150) + "0 pin 18 1\n100 pin 18 0\n");
  const long photographs = count_of(run.events, said::kPhotograph);
  lines pictures;
  std::copy_if(run.events.begin(), run.events.end(), std::back_inserter(pictures),
               [](const std::string &e) { return e.rfind(said::kPicture, 0) == 0; });
  EXPECT_EQ(static_cast<long>(pictures.size()), photographs);
  EXPECT_EQ(std::set<std::string>(pictures.begin(), pictures.end()).size(), pictures.size())
      << "a picture notice sent the same photograph again";
  EXPECT_GE(photographs, 3);
}

// ---------------------------------------------------------------------------
// The failsafes' notices around a hang-up.

TEST(FailsafeNotices, TheBoardBackAfterAHangUpIsToldOnce) {
  const bench_run run = patrol(quiet(40) + "10 board unplugged\n15 board plugged\n");
  lines notices;
  std::copy_if(run.events.begin(), run.events.end(), std::back_inserter(notices),
               [](const std::string &e) { return e.rfind(said::kPatrolNotice, 0) == 0; });
  ASSERT_EQ(lines_with(notices, said::kHungUpNotice), 1);
  EXPECT_EQ(lines_with(notices, said::kBackNotice), 1);
  const auto hung_up = std::find_if(notices.begin(), notices.end(), [](const std::string &n) {
    return n.find(said::kHungUpNotice) != std::string::npos;
  });
  const auto back = std::find_if(notices.begin(), notices.end(), [](const std::string &n) {
    return n.find(said::kBackNotice) != std::string::npos;
  });
  EXPECT_LT(hung_up, back);
  expect_still_patrolling(run, 20);
}

// Once the board answers again after a hang-up, the silence it was in is
// over: a reply missed a moment later is one reply, not 3 s of none.
TEST(FailsafeNotices, AReplyMissedRightAfterAReconnectIsNotYetASilentBoard) {
  const std::string base = quiet(40) + "10 board unplugged\n15 board plugged\n";
  const double back_s = first_from(times_of(patrol(base).events, kWholeStep), 15);
  ASSERT_GT(back_s, 15);
  const bench_run run = patrol(base + at(back_s, "board silent") + at(back_s + 1.2, "board answering"));
  // The watch loop's query in that second went without a reply.
  const std::vector<double> queries = times_of(run.events, kChannel6Query);
  EXPECT_GT(first_from(queries, back_s), 0);
  EXPECT_LT(first_from(queries, back_s), back_s + 1.2);
  EXPECT_EQ(lines_with(run.result.lines(), said::kDoesNotAnswer), 0);
  expect_still_patrolling(run, back_s + 3);
}

// A channel-6 reply below 400 is taken only when the next, asked at once,
// is below 400 too: one of exactly 400 is not.
struct over_case {
  const char *name;
  int confirming_z;
  bool over;
};

void PrintTo(const over_case &c, std::ostream *os) { *os << c.name; }

class OverConfirmed : public ::testing::TestWithParam<over_case> {};

INSTANTIATE_TEST_SUITE_P(FailsafeNotices, OverConfirmed,
                         ::testing::Values(over_case{"ANextReplyOf400", 400, false},
                                           over_case{"ANextReplyOf399", 399, true}),
                         [](const ::testing::TestParamInfo<over_case> &info) { return std::string(info.param.name); });

TEST_P(OverConfirmed, OnlyByANextReplyBelow400) {
  const over_case &c = GetParam();
  const std::string base = quiet(30);
  const double query_s = first_from(times_of(patrol(base).events, kChannel6Query), 5);
  ASSERT_GT(query_s, 5);
  const bench_run run = patrol(base + at(query_s - 0.3, "channel 6 0 0 300") +
                               at(query_s + 0.025, "channel 6 0 0 " + std::to_string(c.confirming_z)));
  const lines out = run.result.lines();
  EXPECT_EQ(count_of(run.events, said::kOverNotice), c.over ? 1 : 0);
  if (c.over) {
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(last_of(out).rfind(said::kOverEnd, 0), 0u) << last_of(out);
    return;
  }
  expect_still_patrolling(run, query_s + 1);
  const auto line = std::find_if(out.begin(), out.end(),
                                 [](const std::string &l) { return l.rfind(said::kFailsafe, 0) == 0; });
  ASSERT_NE(line, out.end()) << "the reply not confirmed is not said";
  EXPECT_NE(line->find("300"), std::string::npos) << *line;
  EXPECT_NE(line->find(std::to_string(c.confirming_z)), std::string::npos) << *line;
  EXPECT_EQ(lines_beginning(out, said::kFailsafe), 1);
}

// ---------------------------------------------------------------------------
// The report's figures, as the owner reads them.

struct report_figures {
  int legs = -1;
  int avoidances = -1;
  int backed_off = -1;
  int warnings = -1;
  bool shot_fired = false;
  double battery_start = -1;
  double battery_last = -1;
};

// The report's lines (the console's, without "patrol report: ").
lines report_of(const lines &out) {
  lines report;
  for (const std::string &l : out) {
    if (l.rfind(said::kReport, 0) == 0) {
      report.push_back(l.substr(said::kReport.size()));
    }
  }
  return report;
}

// The number right after (or right before) words in the report, or -1.
double number_after(const lines &report, const std::string &words) {
  for (const std::string &l : report) {
    const std::size_t at = l.find(words);
    if (at != std::string::npos) {
      return std::atof(l.c_str() + at + words.size());
    }
  }
  return -1;
}

double number_before(const lines &report, const std::string &words) {
  for (const std::string &l : report) {
    const std::size_t at = l.find(words);
    if (at != std::string::npos) {
      const std::size_t from = l.find_last_not_of("0123456789.", at - 1);
      return std::atof(l.c_str() + (from == std::string::npos ? 0 : from + 1));
    }
  }
  return -1;
}

report_figures figures_of(const lines &out) {
  const lines report = report_of(out);
  report_figures f;
  f.legs = static_cast<int>(number_after(report, said::kLegs));
  f.avoidances = static_cast<int>(number_after(report, said::kAvoidances));
  f.backed_off = static_cast<int>(number_before(report, said::kBackedOff));
  f.warnings = static_cast<int>(number_after(report, said::kWarnings));
  f.shot_fired = lines_with(report, said::kShotFired) == 1;
  f.battery_start = number_before(report, said::kBatteryStart);
  f.battery_last = number_before(report, said::kBatteryLast);
  return f;
}

TEST(Report, TheBundledCourseIsReportedAsItRan) {
  // The bundled course, its battery running down a little on the way.
  const bench_run run = patrol(read_file(PATROL_SCENARIO) + "20 batt 776\n100 batt 770\n");
  const lines out = run.result.lines();
  ASSERT_EQ(last_of(out), said::kCourseComplete);
  ASSERT_EQ(report_problem(out, run.events), "");
  const report_figures f = figures_of(out);
  EXPECT_EQ(f.legs, 4);
  EXPECT_EQ(f.avoidances, 1);
  EXPECT_EQ(f.backed_off, static_cast<int>(count_of(run.frames(), kBackOff)));
  EXPECT_EQ(f.backed_off, 1);
  EXPECT_EQ(f.warnings, 1);
  EXPECT_TRUE(f.shot_fired);
  EXPECT_DOUBLE_EQ(f.battery_start, 7.80);
  EXPECT_DOUBLE_EQ(f.battery_last, 7.70);
}

TEST(Report, AShortPatrolIsReportedAsItRan) {
  // Leg 1 only, an avoidance with nothing near enough to back off from,
  // no one seen, and the quit input; the battery low but above the level.
  const bench_run run = patrol(quiet_without_battery(20) +
                               "0 batt 731\n3 ranger f 40\n3.8 ranger f 250\n8 pin 12 1\n");
  const lines out = run.result.lines();
  ASSERT_EQ(report_problem(out, run.events), "");
  const report_figures f = figures_of(out);
  EXPECT_EQ(f.legs, 1);
  EXPECT_EQ(f.avoidances, 1);
  EXPECT_EQ(f.backed_off, 0);
  EXPECT_EQ(count_of(run.frames(), kBackOff), 0);
  EXPECT_EQ(f.warnings, 0);
  EXPECT_FALSE(f.shot_fired);
  EXPECT_DOUBLE_EQ(f.battery_start, 7.31);
  EXPECT_DOUBLE_EQ(f.battery_last, 7.31);
}

// ---------------------------------------------------------------------------
// The time limit's setting: minutes above 0, at most 120. Anything else
// stops the patrol at start, before the link is opened.

struct limit_case {
  const char *name;
  const char *value;
  bool starts;
};

void PrintTo(const limit_case &c, std::ostream *os) { *os << c.name; }

class TimeLimitSetting : public ::testing::TestWithParam<limit_case> {};

INSTANTIATE_TEST_SUITE_P(
    Values, TimeLimitSetting,
    ::testing::Values(limit_case{"Zero", "0", false}, limit_case{"ZeroWithAPoint", "0.0", false},
                      limit_case{"MinusZero", "-0", false}, limit_case{"BelowZero", "-5", false},
                      limit_case{"NotANumber", "nan", false}, limit_case{"Infinite", "inf", false},
                      limit_case{"TooBigForADouble", "1e400", false}, limit_case{"AMinute", "1", true},
                      limit_case{"TheMost", "120", true}),
    [](const ::testing::TestParamInfo<limit_case> &info) { return std::string(info.param.name); });

TEST_P(TimeLimitSetting, OnlyMinutesAbove0AndAtMost120Start) {
  const limit_case &c = GetParam();
  const bench_run run = patrol(quiet(5), {{"ROBOT_PATROL_LIMIT", c.value}});
  const std::string last = last_of(run.result.lines());
  if (c.starts) {
    expect_still_patrolling(run, 1);
    return;
  }
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_EQ(last.rfind(said::kTimeLimitSetting + c.value + "\"", 0), 0u) << last;
  EXPECT_EQ(run.frames(), lines{});  // not even the link was opened
}

}  // namespace
