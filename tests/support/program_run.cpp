#include "tests/support/program_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

void exec_program(const std::string &path) {
#ifdef ROBOT_TEST_EMULATOR
  // The emulator's command, words separated by spaces, then the program.
  std::vector<std::string> words;
  std::istringstream command(ROBOT_TEST_EMULATOR);
  for (std::string word; command >> word;) {
    words.push_back(word);
  }
  words.push_back(path);
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
#else
  execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
#endif
}

program_result run_program(const std::string &path, const std::map<std::string, std::string> &env,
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
    exec_program(path);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  program_result result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp_fd(out_fd);
  result.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  return result;
}

std::string make_scratch_dir(const std::string &name) {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/robot-" + name + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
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
