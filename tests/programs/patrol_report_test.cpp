// The patrol's report and its own notices, in one process with the
// simulated robot: what the report lists of a long run of failsafe events,
// and what the patrol says of a notice script that could not run or did not
// end well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/sim/sim.h"
#include "programs/patrol/notice.h"
#include "programs/patrol/report.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"

namespace {

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) {
    text += l + "\n";
  }
  return text;
}

std::vector<std::string> lines_beginning(const std::vector<std::string> &lines, const std::string &with) {
  std::vector<std::string> out;
  for (const std::string &l : lines) {
    if (l.rfind(with, 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

// A glitching channel 6 for hours, a few hang-ups and one ranger: the report
// lists the first events and counts the rest by kind, and stays short
// enough to be posted whole.
TEST(PatrolReport, ListsTheFirstEventsAndCountsTheRestByKind) {
  sim::reset();
  report_started();
  note_failsafe_event("the link hung up; opening it again every 2.0 s for up to 30.0 s");
  for (int i = 0; i < 20000; ++i) {
    note_failsafe_event("a channel 6 reply of " + std::to_string(i % 400) + " is not confirmed (the next says " +
                        std::to_string(400 + i % 600) + "); taken for a bad frame");
    if (i % 5000 == 0) {
      note_failsafe_event("cleared: the board answers again after " + std::to_string(i % 7) + ".5 s; the patrol goes on");
    }
  }
  for (const char *kind : {"the warning goes on", "the warning ended", "battery reading of 1 is not confirmed",
                           "the front ranger (0x70) does not answer", "stuck (40 steps)"}) {
    note_failsafe_event(kind);
  }
  const std::vector<std::string> lines = report_lines("the time limit (120 min)");
  const std::string text = report_notice(lines);
  // Well within what the notice script posts whole (3000 characters).
  EXPECT_LT(text.size(), 2500u) << text;
  const std::vector<std::string> listed = lines_beginning(lines, "failsafe event at ");
  ASSERT_EQ(listed.size(), 8u) << joined(lines);
  EXPECT_NE(listed[0].find(": the link hung up;"), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find(": a channel 6 reply of 0 is not confirmed (the next says 400)"), std::string::npos);
  const std::vector<std::string> rest = lines_beginning(lines, "failsafe events not listed: ");
  ASSERT_EQ(rest.size(), 1u) << joined(lines);
  // 20,010 events, 8 of them listed (the hang-up, 6 channel 6 replies, a
  // clearing); the first of each kind stands for it; the kinds beyond four
  // are counted together.
  EXPECT_EQ(rest[0].rfind("failsafe events not listed: 20002 more, by kind: 19994 like \"at 0.0 s: a channel 6 reply "
                          "of 6 is not confirmed (the next says 406); taken for a bad frame\"; 3 like \"at 0.0 s: "
                          "cleared: the board answers again after 2.5 s; the patrol goes on\"; 1 like \"at 0.0 s: the "
                          "warning goes on\"; 1 like \"at 0.0 s: the warning ended\"; 3 of 3 other kinds",
                          0),
            0u)
      << rest[0];
  EXPECT_EQ(lines.back().rfind("notices: ", 0), 0u) << lines.back();
  sim::reset();
}

// The counts of the report's last line, as numbers.
struct notice_counts {
  int ended_well = 0;
  int failed = 0;
  int not_run = 0;
};

notice_counts counts() {
  notice_counts c;
  EXPECT_EQ(std::sscanf(notices_line().c_str(), "notices: %d ended well, %d failed, %d could not be run",
                        &c.ended_well, &c.failed, &c.not_run),
            3)
      << notices_line();
  return c;
}

struct notice_case {
  const char *name;
  std::string script;     // the stand-in slack_txt_patrol.py (a shell script)
  std::size_t text_size;  // the notice's text, "Patrol failsafe: x" padded to this
  const char *said;       // the patrol's console line, "" for none
  notice_counts counted;  // what the notice adds to the counts
};

void PrintTo(const notice_case &c, std::ostream *os) { *os << c.name; }

class APatrolNotice : public ::testing::TestWithParam<notice_case> {};

// 131,072 bytes and more cannot be one argument (Linux's MAX_ARG_STRLEN).
INSTANTIATE_TEST_SUITE_P(
    Outcomes, APatrolNotice,
    ::testing::Values(notice_case{"Posted", "exit 0\n", 20, "", {1, 0, 0}},
                      notice_case{"NotPostedByTheScript", "exit 1\n", 20, "", {0, 1, 0}},
                      notice_case{"KilledLikeAtTheDeadline", "kill -KILL $$\n", 20,
                                  "patrol: notice not sent: the notice script was stopped (killed, at its deadline of "
                                  "125 s or from outside): Patrol failsafe: x",
                                  {0, 1, 0}},
                      notice_case{"ATextTooLongForAnArgument", "exit 0\n", 131072,
                                  "patrol: notice not sent: the notice script could not be run (status 127): Patrol "
                                  "failsafe: x",
                                  {0, 0, 1}},
                      notice_case{"ATextJustShortOfTheLimit", "exit 0\n", 131071, "", {1, 0, 0}}),
    [](const ::testing::TestParamInfo<notice_case> &info) { return std::string(info.param.name); });

TEST_P(APatrolNotice, IsCountedAndWhatTheScriptCannotSayIsSaid) {
  const robot_workdir dir("notice");
  write_file(dir.root + "/slackbot/slack_txt_patrol.py", GetParam().script);
  char *const cwd = getcwd(nullptr, 0);
  const std::string path = std::getenv("PATH");
  ASSERT_EQ(chdir(dir.work.c_str()), 0);
  setenv("PATH", dir.env().at("PATH").c_str(), 1);
  setenv("ROBOT_TEST_LOG", dir.log.c_str(), 1);
  std::string text = "Patrol failsafe: x\n";
  text.resize(GetParam().text_size, 'y');
  const notice_counts before = counts();
  std::vector<std::string> said;
  {
    console_capture out;
    post_patrol_notice(text);
    said = out.lines();
  }
  const notice_counts after = counts();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(said, GetParam().said[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{GetParam().said});
  EXPECT_EQ(after.ended_well - before.ended_well, GetParam().counted.ended_well);
  EXPECT_EQ(after.failed - before.failed, GetParam().counted.failed);
  EXPECT_EQ(after.not_run - before.not_run, GetParam().counted.not_run);
  // The script ran, or did not, as the outcome says.
  EXPECT_EQ(read_file(dir.log).empty(), GetParam().counted.not_run == 1);
}

}  // namespace
