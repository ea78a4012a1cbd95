#include "tests/support/child_run.h"

#include <cstdio>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

child_report run_in_child(const std::function<std::string()> &body) {
  child_report report;
  std::FILE *err_file = std::tmpfile();
  int fds[2];
  if (err_file == nullptr || pipe(fds) != 0) {
    report.problem = "no temporary file or pipe";
    return report;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    report.problem = "fork failed";
    return report;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fileno(err_file), STDERR_FILENO);
    std::string text;
    try {
      text = body();
    } catch (const std::exception &e) {
      text = std::string("exception: ") + e.what();
    }
    std::fflush(stderr);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    report.text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  report.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!report.exited) {
    report.problem = WIFSIGNALED(status)
                         ? "child ended by signal " + std::to_string(WTERMSIG(status))
                         : "child exited with " + std::to_string(WEXITSTATUS(status));
  }
  std::rewind(err_file);
  while (std::fgets(buffer, sizeof buffer, err_file) != nullptr) {
    report.err += buffer;
  }
  std::fclose(err_file);
  return report;
}

