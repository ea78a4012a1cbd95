// presence_bench end to end on the simulated robot.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/programs/bench_run.h"

namespace {

using lines = std::vector<std::string>;

bench_run presence(const std::string &scenario) { return run_bench(PRESENCE_BENCH_SIM, scenario); }

const lines kResponse = {"python ../slackbot/slack_txt_warning.py", "fswebcam -r 320x240 ./img/test1.jpg",
                         "python ../slackbot/slack_img.py", "picture photo 1"};

std::string poll_line(int f, int l, int r, int b) {
  return "human_f = " + std::to_string(f) + ", human_l = " + std::to_string(l) + ", human_r = " + std::to_string(r) +
         ", human_b = " + std::to_string(b);
}

TEST(PresenceBench, FrontThreeTimesInARowAnswersWithoutATurn) {
  const bench_run run = presence("0 pin 18 1\n1.2 pin 18 0\n2.2 end\n");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.lines(), (lines{"GPIO opened", "Arduino opened", poll_line(1, 0, 0, 0), poll_line(1, 0, 0, 0),
                                       poll_line(1, 0, 0, 0), poll_line(0, 0, 0, 0), poll_line(0, 0, 0, 0)}));
  // The output is on while the photograph is taken and posted.
  EXPECT_EQ(run.events, (lines{"0.000 board 8 0 0", "python ../slackbot/slack_txt_warning.py", "1.000 board 8 1 0",
                               "fswebcam -r 320x240 ./img/test1.jpg", "python ../slackbot/slack_img.py",
                               "picture photo 1", "1.001 board 8 0 0"}));
}

TEST(PresenceBench, BackThreeTimesTurnsAboutFirst) {
  const bench_run run = presence("0 pin 26 1\n1.2 pin 26 0\n5 end\n");
  EXPECT_EQ(run.events, (lines{"0.000 board 8 0 0", "1.000 board 3 60 180", "python ../slackbot/slack_txt_warning.py",
                               "4.000 board 8 1 0", "fswebcam -r 320x240 ./img/test1.jpg",
                               "python ../slackbot/slack_img.py", "picture photo 1", "4.001 board 8 0 0"}));
}

TEST(PresenceBench, BackOnTheThirdPollDecidesTheTurn) {
  const bench_run run = presence("0 pin 18 1\n0.7 pin 18 0\n0.7 pin 26 1\n1.2 pin 26 0\n5 end\n");
  ASSERT_GE(run.events.size(), 2u);
  EXPECT_EQ(run.events[1], "1.000 board 3 60 180");
}

TEST(PresenceBench, ANegativePollStartsTheCountAgain) {
  // Positive, positive, negative, positive, positive: no third in a row.
  const bench_run run = presence("0 pin 18 1\n0.7 pin 18 0\n1.2 pin 26 1\n2.2 pin 26 0\n3.2 end\n");
  EXPECT_EQ(run.events, lines{"0.000 board 8 0 0"});
}

TEST(PresenceBench, SideInputsNeverLeadToAnAction) {
  const bench_run run = presence("0 pin 12 1\n0 pin 25 1\n2.2 end\n");
  EXPECT_EQ(run.events, lines{"0.000 board 8 0 0"});
  ASSERT_GE(run.result.lines().size(), 3u);
  EXPECT_EQ(run.result.lines()[2], poll_line(0, 1, 1, 0));
}

TEST(PresenceBench, APersonWhoStaysIsAnsweredEveryThirdPoll) {
  const bench_run run = presence("0 pin 18 1\n3.2 end\n");
  EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "python ../slackbot/slack_txt_warning.py"), 2);
  EXPECT_EQ(run.result.lines().size(), 2u + 7u);  // polls at 0, 0.5, 1.0, 1.501, 2.001, 2.501, 3.002
}

TEST(PresenceBench, GpioFailureEndsTheProgramBeforeTheLinkIsOpened) {
  const bench_run run = presence("0 gpio missing\n");
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_EQ(run.result.out, "failed to open GPIO\n");
  EXPECT_EQ(run.events, lines{});
}

TEST(PresenceBench, NoBoardEndsWithStatus255) {
  const bench_run run = presence("0 board unplugged\n");
  EXPECT_EQ(run.result.exit_status, 255);
  EXPECT_EQ(run.result.out, "GPIO opened\nfailed to open Arduino\n");
}

}  // namespace
