// alarm_bench end to end on the simulated robot.
#include <gtest/gtest.h>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

bench_run alarm(const std::string &scenario) { return run_bench(ALARM_BENCH_SIM, scenario); }

TEST(AlarmBench, QuietAtFourHundredOverAtThreeNinetyNine) {
  const bench_run run = alarm("0 channel 6 0 0 400\n1.5 channel 6 0 0 399\n2.12 channel 6 0 0 1000\n3.5 end\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.lines(), (lines{"Arduino opened", "400", "400", "399", "1000"}));
  // The output goes off before the first reading; the notice, then the
  // output on for 1 s, and the next reading at once.
  EXPECT_EQ(run.events, (lines{"0.000 board 8 0 0", "0.000 board 6 0 0", "1.050 board 6 0 0", "2.100 board 6 0 0",
                               "python ../slackbot/slack_txt_over.py", "2.150 board 8 1 0", "3.150 board 8 0 0",
                               "3.150 board 6 0 0"}));
}

TEST(AlarmBench, NegativeReadingIsOverAndEveryCycleNotifiesAgain) {
  const bench_run run = alarm("0 channel 6 0 0 -5\n2.2 end\n");
  EXPECT_EQ(run.result.lines(), (lines{"Arduino opened", "-5", "-5", "-5"}));
  EXPECT_EQ(run.events, (lines{"0.000 board 8 0 0", "0.000 board 6 0 0", "python ../slackbot/slack_txt_over.py",
                               "0.050 board 8 1 0", "1.050 board 8 0 0", "1.050 board 6 0 0",
                               "python ../slackbot/slack_txt_over.py", "1.100 board 8 1 0", "2.100 board 8 0 0",
                               "2.100 board 6 0 0", "python ../slackbot/slack_txt_over.py", "2.150 board 8 1 0"}));
}

TEST(AlarmBench, NoReadingYetRaisesNothing) {
  // The board boots for 1.5 s after the open and answers nothing.
  const bench_run run = alarm("0 channel 6 0 0 12\n0 boot 1.5\n2.2 end\n");
  EXPECT_EQ(run.result.lines(), (lines{"Arduino opened", "400", "400", "12"}));
  EXPECT_EQ(run.events, (lines{"0.000 board 8 0 0", "0.000 board 6 0 0", "1.050 board 6 0 0", "2.100 board 6 0 0",
                               "python ../slackbot/slack_txt_over.py", "2.150 board 8 1 0"}));
}

TEST(AlarmBench, StaleReadingIsComparedAgainWhenTheBoardFallsSilent) {
  const bench_run run = alarm("0 channel 6 0 0 450\n0.5 board silent\n2.2 end\n");
  EXPECT_EQ(run.result.lines(), (lines{"Arduino opened", "450", "450", "450"}));
}

TEST(AlarmBench, NoBoardEndsWithStatus255) {
  const bench_run run = alarm("0 board unplugged\n");
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_EQ(run.result.out, "failed to open Arduino\n");
  EXPECT_EQ(run.events, lines{});
}

}  // namespace
