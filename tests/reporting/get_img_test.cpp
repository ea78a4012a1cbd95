// The camera still, run for real. Each case runs in a forked child: Qt
// aborts the process it fails in, and it reads the display settings only
// once per process, so every case gets a process and environment of its own.
#include "reporting/get_img.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_run.h"
#include "tests/support/program_run.h"

namespace {

// The window's autosize flag: 1 for the window get_img makes, -1 when there
// is no window of that name. Until a first window exists the Qt backend has
// nothing to ask and throws instead, which also means there is none.
double window_autosize(const char *name) {
  try {
    return cv::getWindowProperty(name, cv::WND_PROP_AUTOSIZE);
  } catch (const cv::Exception &) {
    return -1;
  }
}

// An Xvfb server on a display it picks itself, for as long as this lives.
class xvfb_server {
 public:
  xvfb_server() {
    int fds[2];
    if (pipe(fds) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
    }
  }
  ~xvfb_server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  xvfb_server(const xvfb_server &) = delete;
  xvfb_server &operator=(const xvfb_server &) = delete;

  // Empty when the server did not start.
  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The display a case runs with: none at all, or an Xvfb server.
enum class screen { none, xvfb };

const char *screen_name(screen s) { return s == screen::none ? "no display" : "Xvfb"; }

// Sets the child's environment for the case: nothing that names a display
// or a Qt platform, except the Xvfb display when there is one.
void enter_screen(const std::string &display) {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"}) {
    unsetenv(name);
  }
  if (!display.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
  }
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A scratch directory removed at the end of the case.
struct scratch {
  std::string dir = make_scratch_dir("get_img");
  ~scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Starts an Xvfb server for screen::xvfb; false when it could not be started.
bool start_screen(screen s, std::optional<xvfb_server> *xvfb) {
  if (s != screen::xvfb) {
    return true;
  }
  xvfb->emplace();
  return !(*xvfb)->display().empty();
}

}  // namespace

TEST(GetImgQtPlatform, OffscreenOnlyWhenNothingNamesADisplayOrAPlatform) {
  struct row {
    const char *display;
    const char *wayland;
    const char *platform;
    bool offscreen;
  };
  const row rows[] = {
      {nullptr, nullptr, nullptr, true},  {"", "", "", true},
      {":0", nullptr, nullptr, false},    {nullptr, "wayland-0", nullptr, false},
      {nullptr, nullptr, "xcb", false},   {nullptr, nullptr, "offscreen", false},
      {":0", "wayland-0", "vnc", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.display ? r.display : "-") + " " + (r.wayland ? r.wayland : "-") +
                 " " + (r.platform ? r.platform : "-"));
    const char *chosen = get_img_qt_platform(r.display, r.wayland, r.platform);
    if (r.offscreen) {
      ASSERT_NE(chosen, nullptr);
      EXPECT_STREQ(chosen, "offscreen");
    } else {
      EXPECT_EQ(chosen, nullptr);
    }
  }
}

// The window of a still made the way get_img makes it, with and without a
// display: the process lives on and the window exists. Needs no camera.
TEST(GetImgQtPlatform, WindowIsMadeWithoutADisplayAndOnXvfb) {
  for (const screen s : {screen::none, screen::xvfb}) {
    SCOPED_TRACE(screen_name(s));
    std::optional<xvfb_server> xvfb;
    if (!start_screen(s, &xvfb)) {
      GTEST_SKIP() << "Xvfb could not be started (Debian package xvfb)";
    }
    const child_report report = run_in_child([&] {
      enter_screen(xvfb ? xvfb->display() : "");
      get_img_use_qt_platform();
      const char *platform = std::getenv("QT_QPA_PLATFORM");
      const std::string chosen = platform ? platform : "unset";
      cv::namedWindow("usbcam", 1);
      return chosen + " " + std::to_string(window_autosize("usbcam"));
    });
    ASSERT_TRUE(report.exited) << report.problem << "\n" << report.err;
    EXPECT_EQ(report.text, s == screen::none ? "offscreen 1.000000" : "unset 1.000000");
    if (s == screen::none) {
      EXPECT_EQ(report.err, "");
    }
  }
}

TEST(GetImg, IndexWithNoCameraGivesMinusOneAndMakesNoWindowNoFileNoMessage) {
  constexpr int index = 99;
  if (exists("/dev/video99")) {
    GTEST_SKIP() << "/dev/video99 exists: index 99 may have a camera";
  }
  scratch where;
  const std::string file = where.dir + "/still.jpg";
  const child_report report = run_in_child([&] {
    enter_screen("");
    const int result = get_img(file.c_str(), index, 640, 480);
    return std::to_string(result) + " " + std::to_string(window_autosize("usbcam"));
  });
  ASSERT_TRUE(report.exited) << report.problem << "\n" << report.err;
  EXPECT_EQ(report.text, "-1 -1.000000");
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(report.err, "");
}

// With a camera at index 0: a still is saved, the window stays, and a
// second call with a size the camera cannot deliver still saves one.
TEST(GetImg, SavesStillsFromTheCameraWithAndWithoutADisplay) {
  if (!exists("/dev/video0")) {
    GTEST_SKIP() << "no camera here (/dev/video0 is missing)";
  }
  for (const screen s : {screen::none, screen::xvfb}) {
    SCOPED_TRACE(screen_name(s));
    std::optional<xvfb_server> xvfb;
    if (!start_screen(s, &xvfb)) {
      GTEST_SKIP() << "Xvfb could not be started (Debian package xvfb)";
    }
    scratch where;
    const std::string first = where.dir + "/still.jpg";
    const std::string second = where.dir + "/tiny.png";
    const child_report report = run_in_child([&] {
      enter_screen(xvfb ? xvfb->display() : "");
      const int r1 = get_img(first.c_str(), 0, 640, 480);
      const double window = window_autosize("usbcam");
      const int r2 = get_img(second.c_str(), 0, 1, 1);
      return std::to_string(r1) + " " + std::to_string(window) + " " + std::to_string(r2);
    });
    ASSERT_TRUE(report.exited) << report.problem << "\n" << report.err;
    EXPECT_EQ(report.text, "0 1.000000 0");
    EXPECT_FALSE(cv::imread(first).empty());
    EXPECT_FALSE(cv::imread(second).empty());
  }
}
