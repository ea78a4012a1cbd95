/*
 * Drives the patrol one run_security() call at a time against simulated rangers and checks frames,
 * console lines, simulated time and shared flags. A call steps 30 cm, counts the step in
 * run_count, then ranges in legs 1 to 3 to decide whether the leg is over; a leg change turns and
 * carries on into the next leg within the same call. Every twentieth step brings a photo stop,
 * counted in run_count_detect, and the second such stop on leg 4 leads to the end of the course.
 * Tests seed these globals before the call, so one call reaches the state under test.
 */
#include "behaviour/run.h"

#include "behaviour/flag.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "tests/behaviour/behaviour_fixture.h"

namespace {

using lines = std::vector<std::string>;
using sim::rangers::kFront;
using sim::rangers::kLeft;
using sim::rangers::kRight;

class Patrol : public BehaviourTest {
 protected:
  // The leg's turn already made: the call makes a plain step of that leg.
  static void in_leg(int leg) {
    run_way = leg;
    run_flag = 0;
  }
};

// With no leg set the call returns before moving, ranging or waiting, which is why simulated time
// stays at 0.
TEST_F(Patrol, NothingBeforeTheCourseIsStarted) {
  run_security();
  EXPECT_EQ(console_->text(), "");
  EXPECT_EQ(events(), lines{});
  EXPECT_EQ(sim::now_us(), 0);
}

// The counters start at values other than zero so that a reset would show: init picks the leg and
// leaves both alone.
TEST_F(Patrol, InitStartsLegOneAndStopsTheRobot) {
  run_count = 7;
  run_count_detect = 1;
  run_init();
  EXPECT_EQ(run_way, 1);
  EXPECT_EQ(frames(), lines{"1 0 0"});
  EXPECT_EQ(run_count, 7);
  EXPECT_EQ(run_count_detect, 1);
}

struct leg_case {
  int leg;
  int front, side;  // -1: no valid reading
  bool changes;
};

void PrintTo(const leg_case &c, std::ostream *os) {
  *os << "leg " << c.leg << ", front " << c.front << ", side " << c.side;
}

class PatrolLegEnd : public Patrol, public ::testing::WithParamInterface<leg_case> {};

// Leg 1 needs front below 70 and the right side open, leg 2 only front below 70, leg 3 front below
// 100 and the left side open. A side of 200 is still closed. A missing reading counts as near in
// front but as open at the side.
INSTANTIATE_TEST_SUITE_P(Edges, PatrolLegEnd,
                         ::testing::Values(leg_case{1, 20, 200, false}, leg_case{1, 69, 201, true},
                                           leg_case{1, 69, -1, true}, leg_case{1, 70, 201, false},
                                           leg_case{1, -1, 300, true}, leg_case{2, 69, 0, true},
                                           leg_case{2, 70, 0, false}, leg_case{3, 99, -1, true},
                                           leg_case{3, 100, -1, false}, leg_case{3, 99, 200, false}));

TEST_P(PatrolLegEnd, LegEndsOnlyOnItsOwnCondition) {
  const leg_case &c = GetParam();
  in_leg(c.leg);
  reading(kFront, c.front);
  reading(c.leg == 1 ? kRight : kLeft, c.side);
  // Whatever comes after the change must not end the next leg too.
  sim::at_us(1100000, [] { reading(kFront, 500); });
  sim::at_us(1100000, [] { reading(kLeft, 100); });
  run_security();
  const std::string line = c.leg == 1 ? "run_way = 1" : "run_way=" + std::to_string(c.leg);
  const lines printed = console_->lines();
  ASSERT_GE(printed.size(), 1u);
  EXPECT_EQ(printed[0], line);
  EXPECT_EQ(run_way, c.changes ? c.leg + 1 : c.leg);
  EXPECT_EQ(printed.size(), c.changes ? 2u : 1u);
  // After a change the next leg may range the front again and overwrite uss_f, so the value is
  // compared only when the leg stayed.
  if (!c.changes) {
    EXPECT_EQ(uss_f, c.front);
  }
}

TEST_F(Patrol, OneCallCanRunThroughThreeLegChanges) {
  run_init();
  forget();
  run_count = 3;
  run_count_detect = 1;
  reading(kFront, 50);
  reading(kRight, 300);
  reading(kLeft, 300);
  run_security();
  EXPECT_EQ(console_->lines(), (lines{"run_way = 1", "run_way=2", "run_way=3", "run_way=4"}));
  // Steps of 30 cm, each followed by 1 s; turns with their own waits; the
  // readings in between take 50 ms each.
  EXPECT_EQ(events(), (lines{"0.000 board 2 30 30", "1.100 board 3 50 -89", "3.300 board 2 30 30",
                             "4.350 board 3 50 180", "8.750 board 2 30 30", "9.850 board 3 50 90",
                             "12.050 board 2 30 30"}));
  // The last step starts at 12.05 s and takes 1 s; leg 4 adds no reading after it.
  EXPECT_EQ(sim::now_us(), 13050000);
  EXPECT_EQ(run_way, 4);
  EXPECT_EQ(run_flag, 0);
  EXPECT_EQ(run_count, 7);
  EXPECT_EQ(run_count_detect, 0);
  EXPECT_EQ(uss_f, 50);
  EXPECT_EQ(uss_r, 300);
  EXPECT_EQ(uss_l, 300);
}

TEST_F(Patrol, TwentiethStepEndsWithAPhotoStopAndASearch) {
  in_leg(1);
  run_count = 19;
  run_count_detect = 0;
  humanDir = 4;
  run_security();
  EXPECT_EQ(events(), (lines{"0.000 board 2 30 30", "1.100 board 1 0 0", "fswebcam -r 320x240 ./img/test1.jpg",
                             "python ../slackbot/slack_img.py", "picture photo 1"}));
  // 1 s step, 100 ms of readings, 2 s after the post, 1 s of searching.
  EXPECT_EQ(sim::now_us(), 4100000);
  EXPECT_EQ(run_count, 0);
  EXPECT_EQ(run_count_detect, 1);
  EXPECT_EQ(humanDir, 0);
  EXPECT_EQ(console_->lines().size(), 1u + 20u);  // the leg line, then the search's ten polls
}

// Starting from 25 the count never equals 20, so a test for equality would miss the stop.
TEST_F(Patrol, PhotoStopFallsDueAtTwentyOrMore) {
  in_leg(1);
  run_count = 25;
  run_security();
  EXPECT_EQ(run_count, 0);
}

TEST_F(Patrol, CourseEndsAfterTheSecondPhotoStopOfLegFour) {
  in_leg(4);
  run_count = 0;
  run_count_detect = 0;
  int photo_stops = 0;
  for (int step = 1; step <= 40; ++step) {
    const int before = run_count_detect;
    run_security();
    photo_stops += run_count_detect - before;
    ASSERT_EQ(run_way, 4) << "step " << step;
    // Integer division gives 0 up to step 19, 1 from 20 to 39 and 2 at step 40; the leg must
    // survive that second stop.
    ASSERT_EQ(photo_stops, step / 20) << "step " << step;
  }
  EXPECT_EQ(quit_flag, 0);
  forget();
  run_security();  // step 41
  EXPECT_EQ(run_way, 0);
  EXPECT_EQ(quit_flag, 1);
  EXPECT_EQ(run_count, 1);
  EXPECT_EQ(run_count_detect, 2);
  EXPECT_EQ(frames(), lines{"2 30 30"});  // the last step still moves; no stop, no photo
  forget();
  run_security();
  EXPECT_EQ(events(), lines{});
}

TEST_F(Patrol, PersonFoundAtAPhotoStopHandsOverToTheWarning) {
  in_leg(2);
  run_count = 19;
  security_flag = 1;
  // 300 keeps leg 2 from ending, since a leg change would clear run_count_detect.
  reading(kFront, 300);
  presence(1, 0, 0, 0);
  run_security();
  EXPECT_EQ(humanDir, 1);
  EXPECT_EQ(warning_flag, 1);
  EXPECT_EQ(security_flag, 0);
  EXPECT_EQ(run_way, 2);
  EXPECT_EQ(run_count, 0);
  EXPECT_EQ(run_count_detect, 1);
}

}  // namespace
