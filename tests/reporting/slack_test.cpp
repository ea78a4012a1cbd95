#include "reporting/slack.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "reporting/photograph.h"
#include "tests/support/program_run.h"
#include "tests/support/robot_workdir.h"

namespace {

using lines = std::vector<std::string>;

// Runs the outside commands for real, with the stand-ins, from a working
// directory laid out as on the robot.
class OutsideCommands : public ::testing::Test {
 protected:
  void enter(const robot_workdir &dir) {
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    for (const auto &[name, value] : dir.env()) {
      const char *old = std::getenv(name.c_str());
      saved_env_.emplace_back(name, old != nullptr ? old : "");
      setenv(name.c_str(), value.c_str(), 1);
    }
    ASSERT_EQ(chdir(dir.work.c_str()), 0);
  }
  void TearDown() override {
    for (const auto &[name, value] : saved_env_) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    if (saved_cwd_[0] != '\0') {
      EXPECT_EQ(chdir(saved_cwd_), 0);
    }
  }

 private:
  char saved_cwd_[4096] = {};
  std::vector<std::pair<std::string, std::string>> saved_env_;
};

TEST_F(OutsideCommands, EachNoticeKindRunsItsScript) {
  const robot_workdir dir("notices");
  enter(dir);
  EXPECT_EQ(slack_txt(0), 0);
  EXPECT_EQ(slack_txt(1), 0);
  EXPECT_EQ(slack_txt(2), 0);
  EXPECT_EQ(dir.log_lines(), (lines{"python ../slackbot/slack_txt_warning.py", "python ../slackbot/slack_txt_over.py",
                                    "python ../slackbot/slack_txt_batt.py"}));
}

TEST_F(OutsideCommands, OtherKindsRunNothing) {
  const robot_workdir dir("no-notice");
  enter(dir);
  EXPECT_EQ(slack_txt(3), -1);
  EXPECT_EQ(slack_txt(-1), -1);
  EXPECT_EQ(dir.log_lines(), lines{});
}

TEST_F(OutsideCommands, NoticesSucceedWithoutScriptsOrWhenTheyFail) {
  const robot_workdir missing("no-slackbot", true, false);
  enter(missing);
  EXPECT_EQ(slack_txt(0), 0);
  EXPECT_EQ(slack_txt(1), 0);
  EXPECT_EQ(slack_img(), 0);
  EXPECT_EQ(missing.log_lines(), (lines{"python ../slackbot/slack_txt_warning.py",
                                        "python ../slackbot/slack_txt_over.py", "python ../slackbot/slack_img.py"}));
}

TEST_F(OutsideCommands, PhotographThenPictureNoticeSeesTheNewPicture) {
  const robot_workdir dir("photo");
  enter(dir);
  EXPECT_EQ(photograph(), 0);
  EXPECT_EQ(slack_img(), 0);
  EXPECT_EQ(photograph(), 0);
  EXPECT_EQ(read_file(dir.work + "/img/test1.jpg"), "photo 2\n");  // only the second is left
  EXPECT_EQ(dir.log_lines(), (lines{"fswebcam -r 320x240 ./img/test1.jpg", "python ../slackbot/slack_img.py",
                                    "picture photo 1", "fswebcam -r 320x240 ./img/test1.jpg"}));
}

TEST_F(OutsideCommands, PhotographPassesOnTheCommandStatus) {
  const robot_workdir dir("no-img", false, true);
  enter(dir);
  const int status = photograph();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the stand-in cannot write ./img/test1.jpg
}

TEST_F(OutsideCommands, AFailingScriptStillGivesZero) {
  const robot_workdir dir("failing");
  write_file(dir.root + "/slackbot/slack_txt_over.py", "exit 3\n");
  write_file(dir.root + "/slackbot/slack_img.py", "exit 4\n");
  enter(dir);
  EXPECT_EQ(slack_txt(1), 0);
  EXPECT_EQ(slack_img(), 0);
}

}  // namespace
