// The upload module run for real: a stand-in scp first on PATH records its
// arguments, and every call is made in a forked child with its own working
// directory, environment and user, so the test process keeps its own.
#include "server/server.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_run.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

namespace {

// A scratch place for one case: the working directory, a bin/ with the
// stand-in scp, a log/ where it records each run, and a directory with no
// scp for a PATH that has none. Every directory is open to all, so that a
// call made as an unprivileged user can reach them.
class upload_scene {
 public:
  upload_scene()
      : root_(make_scratch_dir("server")),
        work_(root_ + "/work"),
        bin_(root_ + "/bin"),
        log_(root_ + "/log/scp.runs"),
        no_scp_(root_ + "/empty") {
    chmod(root_.c_str(), 0755);
    for (const std::string &dir : {work_, bin_, root_ + "/log", no_scp_}) {
      mkdir(dir.c_str(), 0755);
    }
    chmod((root_ + "/log").c_str(), 0777);
    stand_in_scp("exit 0");
  }
  ~upload_scene() {
    chmod(work_.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  upload_scene(const upload_scene &) = delete;
  upload_scene &operator=(const upload_scene &) = delete;

  // The stand-in scp: one line per run, its arguments each ended by a NUL,
  // then the last shell line given here.
  void stand_in_scp(const std::string &last_line, bool executable = true) {
    const std::string path = bin_ + "/scp";
    write_file(path,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '\\n'; } >> " +
                   log_ + "\n" + last_line + "\n",
               executable);
    if (!executable) {
      chmod(path.c_str(), 0644);
    }
  }

  // The arguments of each run of the stand-in scp, in order.
  std::vector<std::vector<std::string>> scp_runs() const {
    std::vector<std::vector<std::string>> runs;
    for (const std::string &line : split_lines(read_file(log_))) {
      std::vector<std::string> args;
      std::size_t start = 0;
      std::size_t end = 0;
      while ((end = line.find('\0', start)) != std::string::npos) {
        args.push_back(line.substr(start, end - start));
        start = end + 1;
      }
      runs.push_back(args);
    }
    return runs;
  }

  std::string data_file() const { return work_ + "/info_number.data"; }
  bool data_file_exists() const { return access(data_file().c_str(), F_OK) == 0; }
  const std::string &work() const { return work_; }
  const std::string &bin() const { return bin_; }
  const std::string &no_scp() const { return no_scp_; }

 private:
  std::string root_;
  std::string work_;
  std::string bin_;
  std::string log_;
  std::string no_scp_;
};

// One call of server_info_number as the child makes it.
struct upload_call {
  int number = 5;
  std::optional<std::string> dest = std::string("robot@files.example.org");  // none: unset
  bool scp_on_path = true;
  bool unprivileged = false;  // made as a user who may not write the working directory
};

struct upload_outcome {
  std::optional<int> result;
  std::string skip;     // why the case cannot be run here
  std::string problem;  // why there is no result
};

// Sets the child's working directory, PATH and destination for a call.
std::string enter_scene(const upload_scene &scene, const upload_call &call) {
  if (chdir(scene.work().c_str()) != 0) {
    return "E cannot enter the working directory";
  }
  setenv("PATH", (call.scp_on_path ? scene.bin() : scene.no_scp()).c_str(), 1);
  if (call.dest) {
    setenv("INFO_UPLOAD_DEST", call.dest->c_str(), 1);
  } else {
    unsetenv("INFO_UPLOAD_DEST");
  }
  return "";
}

upload_outcome call_upload(const upload_scene &scene, const upload_call &call) {
  const child_report report = run_in_child([&]() -> std::string {
    const std::string trouble = enter_scene(scene, call);
    if (!trouble.empty()) {
      return trouble;
    }
    if (call.unprivileged) {
      // Root writes anywhere: the call is made as user and group 65534.
      const bool root = geteuid() == 0;
      if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        return "S running as root and cannot drop to user 65534";
      }
      if (access(".", W_OK) == 0) {
        return "S this user can write the read-only working directory anyway";
      }
    }
    return "R " + std::to_string(server_info_number(call.number));
  });
  upload_outcome outcome;
  if (!report.exited) {
    outcome.problem = report.problem;
  } else if (report.text.rfind("R ", 0) == 0) {
    outcome.result = std::stoi(report.text.substr(2));
  } else if (report.text.rfind("S ", 0) == 0) {
    outcome.skip = report.text.substr(2);
  } else {
    outcome.problem = report.text;
  }
  return outcome;
}

std::vector<std::string> scp_arguments(const std::string &dest) {
  return {"-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=10",
          "-o", "ServerAliveCountMax=3", "--", "info_number.data", dest + ":./info/"};
}

}  // namespace

TEST(ServerInfoNumber, WritesTheWholeNumberReplacingTheFileAndCopiesIt) {
  struct row {
    int number;
    const char *file;
  };
  const row rows[] = {
      {0, "0\n"}, {-7, "-7\n"}, {INT_MAX, "2147483647\n"}, {INT_MIN, "-2147483648\n"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.number);
    upload_scene scene;
    write_file(scene.data_file(), "an older and much longer content\n");
    upload_call call;
    call.number = r.number;
    const upload_outcome out = call_upload(scene, call);
    ASSERT_TRUE(out.result) << out.problem;
    EXPECT_EQ(*out.result, 0);
    EXPECT_EQ(read_file(scene.data_file()), r.file);
    const std::vector<std::vector<std::string>> expected = {
        scp_arguments("robot@files.example.org")};
    EXPECT_EQ(scene.scp_runs(), expected);
  }
}

TEST(ServerInfoNumber, GivesScpOnlyTheFileAndTheDestinationFolder) {
  for (const char *dest :
       {"user@host", "robot-1.lab_2@files.example.org", "pi@192.168.0.10", "pi@[fd00::2]", "pi@[::ffff:192.168.0.10]"}) {
    SCOPED_TRACE(dest);
    upload_scene scene;
    upload_call call;
    call.dest = std::string(dest);
    const upload_outcome out = call_upload(scene, call);
    ASSERT_TRUE(out.result) << out.problem;
    EXPECT_EQ(*out.result, 0);
    const std::vector<std::vector<std::string>> expected = {scp_arguments(dest)};
    EXPECT_EQ(scene.scp_runs(), expected);
  }
}

TEST(ServerInfoNumber, DestinationMissingOrNotPlainStartsNothingButWritesTheFile) {
  const std::optional<std::string> rows[] = {
      std::nullopt,          std::string(""),        std::string("x;touch pwned"),
      std::string("u@h;touch pwned"), std::string("-oProxyCommand=x"),
      std::string("-oProxyCommand=x@h"), std::string("u@-oProxyCommand=x"),
      std::string("u@h x"),  std::string("u x@h"),   std::string("@h"),
      std::string("u@"),     std::string("uh"),      std::string("u@h:/etc"),
      std::string("u@h@k"),  std::string("u@$(touch pwned)"), std::string("u@[fd00::2;x]"),
      std::string("u@[]"),   std::string("u@h\n"),
      // Brackets that hold no IPv6 address.
      std::string("u@[00::::2]"), std::string("u@[1:2:3:4:5:6:7:8:9]"), std::string("u@[fe80::1%eth0]"),
      // A leading '-' alone, with nothing else that is refused.
      std::string("robot@-x"), std::string("-F@host"), std::string("-@host"), std::string("u@-")};
  for (const std::optional<std::string> &dest : rows) {
    SCOPED_TRACE(dest ? "\"" + *dest + "\"" : std::string("unset"));
    upload_scene scene;
    upload_call call;
    call.dest = dest;
    const upload_outcome out = call_upload(scene, call);
    ASSERT_TRUE(out.result) << out.problem;
    EXPECT_EQ(*out.result, -1);
    EXPECT_EQ(read_file(scene.data_file()), "5\n");
    EXPECT_TRUE(scene.scp_runs().empty());
    EXPECT_NE(access((scene.work() + "/pwned").c_str(), F_OK), 0);
  }
}

TEST(ServerInfoNumber, ReadsTheDestinationAtEachCall) {
  upload_scene scene;
  const child_report report = run_in_child([&]() -> std::string {
    upload_call call;
    call.dest = std::string("pi@first");
    const std::string trouble = enter_scene(scene, call);
    if (!trouble.empty()) {
      return trouble;
    }
    const int first = server_info_number(1);
    setenv("INFO_UPLOAD_DEST", "pi@second", 1);
    const int second = server_info_number(2);
    unsetenv("INFO_UPLOAD_DEST");
    const int third = server_info_number(3);
    return std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(third);
  });
  ASSERT_TRUE(report.exited) << report.problem;
  EXPECT_EQ(report.text, "0 0 -1");
  const std::vector<std::vector<std::string>> expected = {scp_arguments("pi@first"),
                                                          scp_arguments("pi@second")};
  EXPECT_EQ(scene.scp_runs(), expected);
  EXPECT_EQ(read_file(scene.data_file()), "3\n");
}

TEST(ServerInfoNumber, GivesTheWaitStatusOfScpAsTheShellWould) {
  enum class scp { exits_0, exits_3, not_executable, missing };
  struct row {
    scp kind;
    int status;
  };
  const row rows[] = {{scp::exits_0, 0},
                      {scp::exits_3, 3 << 8},
                      {scp::not_executable, 126 << 8},
                      {scp::missing, 127 << 8}};
  for (const row &r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    upload_scene scene;
    upload_call call;
    if (r.kind == scp::exits_3) {
      scene.stand_in_scp("exit 3");
    } else if (r.kind == scp::not_executable) {
      scene.stand_in_scp("exit 0", false);
    }
    call.scp_on_path = r.kind != scp::missing;
    const upload_outcome out = call_upload(scene, call);
    ASSERT_TRUE(out.result) << out.problem;
    EXPECT_EQ(*out.result, r.status);
    EXPECT_EQ(scene.scp_runs().size(), r.status >> 8 >= 126 ? 0U : 1U);
    EXPECT_EQ(read_file(scene.data_file()), "5\n");
  }
}

TEST(ServerInfoNumber, UnwritableWorkingDirectoryGivesMinusOneAndStartsNothing) {
  upload_scene scene;
  chmod(scene.work().c_str(), 0555);
  upload_call call;
  call.unprivileged = true;
  const upload_outcome out = call_upload(scene, call);
  if (!out.skip.empty()) {
    GTEST_SKIP() << out.skip;
  }
  ASSERT_TRUE(out.result) << out.problem;
  EXPECT_EQ(*out.result, -1);
  EXPECT_FALSE(scene.data_file_exists());
  EXPECT_TRUE(scene.scp_runs().empty());
}

// The real scp against a destination that takes the connection and then
// says nothing, in a network of the child's own (root only): without a
// connect timeout scp waited there for good.
TEST(ServerInfoNumber, ADestinationThatStallsEndsScpWithinItsConnectTimeout) {
  if (access("/usr/bin/scp", X_OK) != 0) {
    GTEST_SKIP() << "no /usr/bin/scp here";
  }
  upload_scene scene;
  const child_report report = run_in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNET) != 0) {
      return "S cannot make a network of its own here (it needs root)";
    }
    const int any = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    lo.ifr_flags = IFF_UP;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(22);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (any < 0 || ioctl(any, SIOCSIFFLAGS, &lo) != 0 || listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(listener, 4) != 0) {
      return "E cannot listen on 127.0.0.1:22 in the child's network";
    }
    // The connection is taken by the kernel and never served: no banner.
    // An scp that waits for good fails the case instead of holding it.
    alarm(60);
    if (chdir(scene.work().c_str()) != 0) {
      return "E cannot enter the working directory";
    }
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("INFO_UPLOAD_DEST", "robot@127.0.0.1", 1);
    const auto start = std::chrono::steady_clock::now();
    const int status = server_info_number(7);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return "R " + std::to_string(status) + " " + std::to_string(ms.count());
  });
  ASSERT_TRUE(report.exited) << report.problem;
  if (report.text.rfind("S ", 0) == 0) {
    GTEST_SKIP() << report.text.substr(2);
  }
  ASSERT_EQ(report.text.rfind("R ", 0), 0u) << report.text;
  int status = 0;
  long ms = 0;
  ASSERT_EQ(std::sscanf(report.text.c_str(), "R %d %ld", &status, &ms), 2) << report.text;
  EXPECT_EQ(status, 255 << 8) << report.err;
  EXPECT_GE(ms, 9000);
  EXPECT_LT(ms, 20000);
}
