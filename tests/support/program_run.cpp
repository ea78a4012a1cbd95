#include "tests/support/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/console_capture.h"

extern char **environ;

std::vector<std::string> program_result::lines() const { return split_lines(out); }

namespace {

std::string slurp_fd(int fd) {
  std::string all;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

int temp_fd() {
  std::FILE *f = std::tmpfile();
  if (f == nullptr) {
    throw std::runtime_error("no temporary file");
  }
  return dup(fileno(f));  // the FILE is left to the process end
}

}  // namespace

namespace {

void exec_words(std::vector<std::string> words) {
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
}

}  // namespace

bool programs_run_under_an_emulator() {
#ifdef ROBOT_TEST_EMULATOR
  return true;
#else
  return false;
#endif
}

void exec_program(const std::string &path, const std::vector<std::string> &args) {
  std::vector<std::string> words;
#ifdef ROBOT_TEST_EMULATOR
  // The emulator's command, words separated by spaces, then the program.
  std::istringstream command(ROBOT_TEST_EMULATOR);
  for (std::string word; command >> word;) {
    words.push_back(word);
  }
#endif
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  exec_words(words);
}

namespace {

program_result run_child(const std::function<void()> &exec, const std::map<std::string, std::string> &env,
                         const std::string &cwd) {
  const int out_fd = temp_fd();
  const int err_fd = temp_fd();
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    for (const auto &[name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    exec();
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  program_result result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp_fd(out_fd);
  result.err = without_rerun_line(slurp_fd(err_fd), &result.rerun);
  close(out_fd);
  close(err_fd);
  return result;
}

}  // namespace

std::string file_block(const std::string &path, const std::string &begin, const std::string &end) {
  const std::string text = read_file(path);
  const std::size_t from = text.find(begin + "\n");
  const std::size_t to = from == std::string::npos ? std::string::npos : text.find("\n" + end, from);
  EXPECT_NE(from, std::string::npos) << path << " has no line " << begin;
  EXPECT_NE(to, std::string::npos) << path << " has no line " << end << " after " << begin;
  if (from == std::string::npos || to == std::string::npos) {
    return "";
  }
  return text.substr(from + begin.size() + 1, to + 1 - from - begin.size() - 1);
}

std::string without_rerun_line(const std::string &err, std::string *rerun) {
  static const std::string kMark = "  # sim: this run again; schedule digest ";
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (line.find(kMark) != std::string::npos) {
      *rerun = line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
    } else {
      kept += line;
    }
    start = end;
  }
  return kept;
}

program_result run_program(const std::string &path, const std::map<std::string, std::string> &env,
                           const std::string &cwd) {
  return run_child([&path] { exec_program(path); }, env, cwd);
}

program_result run_program(const std::string &path, const std::vector<std::string> &args,
                           const std::map<std::string, std::string> &env, const std::string &cwd) {
  return run_child([&path, &args] { exec_program(path, args); }, env, cwd);
}

program_result run_host_program(const std::vector<std::string> &argv, const std::string &cwd) {
  return run_child([&argv] { exec_words(argv); }, {}, cwd);
}

namespace {

// Removes the scratch directories of a test that passed, and keeps those of
// a test that failed, saying where they are, so that the failure can be
// looked at and a passing run leaves nothing behind.
class scratch_keeper : public ::testing::EmptyTestEventListener {
 public:
  void add(const std::string &dir) {
    const bool in_a_test = ::testing::UnitTest::GetInstance()->current_test_info() != nullptr;
    (in_a_test ? of_this_test_ : of_the_program_).push_back(dir);
  }

 private:
  void OnTestEnd(const ::testing::TestInfo &test) override {
    settle(of_this_test_, test.result()->Failed(), test.test_suite_name() + std::string(".") + test.name());
  }
  void OnTestProgramEnd(const ::testing::UnitTest &all) override {
    settle(of_the_program_, all.Failed(), "the test program");
  }
  static void settle(std::vector<std::string> &dirs, bool failed, const std::string &who) {
    for (const std::string &dir : dirs) {
      if (failed) {
        std::fprintf(stderr, "scratch directory of %s kept: %s\n", who.c_str(), dir.c_str());
      } else {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
      }
    }
    dirs.clear();
  }

  std::vector<std::string> of_this_test_;
  std::vector<std::string> of_the_program_;
};

scratch_keeper &keeper() {
  // Handed to GoogleTest, which owns it from then on.
  static scratch_keeper *const k = [] {
    auto *made = new scratch_keeper;
    ::testing::UnitTest::GetInstance()->listeners().Append(made);
    return made;
  }();
  return *k;
}

}  // namespace

std::string make_scratch_dir(const std::string &name) {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/robot-" + name + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  keeper().add(templ);
  return templ;
}

void write_file(const std::string &path, const std::string &text, bool executable) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
  }
  if (executable) {
    chmod(path.c_str(), 0755);
  }
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
