// Fuzzes the replay's player (platform/replay/replay.cpp): the patrol and
// axes_bench, built for replay, played against a record made of the input.
//
// Input: a record's bytes, written to run.rec in a scratch folder on a
// tmpfs; tests/fuzz/run.sh lets inputs reach 1 MiB. The record's reader runs
// here too, in this process, so that libFuzzer grows the corpus by the
// shapes of record it reaches; the player runs in the replay program of the
// program the header names (a header naming neither is only read), started
// without a shell, its output thrown away.
//
// Checked: the replay ends, within 5 s, by an exit of its own: 0, 2, 3 or
// 5 (the patrol also 4, its failsafe end), never by a signal or a
// sanitizer's report; it refuses the record (status 2, "replay: " and the
// reader's message) exactly when the reader refuses it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/replay/record_file.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/scratch.h"

namespace {

std::string folder;
std::string record_path;
std::string err_path;

void remove_folder() {
  std::remove(record_path.c_str());
  std::remove(err_path.c_str());
  rmdir(folder.c_str());
}

// What a sanitizer's report exits with in the replay, apart from its own.
constexpr int kSanitizerStatus = 86;
constexpr unsigned kDeadlineSeconds = 5;

// The program the header names, or "".
std::string program_of(const std::uint8_t *data, std::size_t size) {
  const void *end = std::memchr(data, '\n', size);
  const std::size_t length = end == nullptr ? size : static_cast<std::size_t>(static_cast<const std::uint8_t *>(end) - data);
  const nlohmann::json header = nlohmann::json::parse(data, data + length, nullptr, false);
  if (header.is_discarded() || !header.is_object() || !header.contains("program") || !header["program"].is_string()) {
    return "";
  }
  return header["program"].get<std::string>();
}

// Runs the replay of program on the record; its wait status.
int replay_status(const char *program) {
  const pid_t pid = fork();
  check(pid >= 0, "no process for the replay");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("ROBOT_REPLAY", record_path.c_str(), 1);
    setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=0", 1);
    setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=86", 1);
    alarm(kDeadlineSeconds);  // kept across exec: a replay that hangs dies of SIGALRM
    execl(program, program, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

std::string first_line_of(const std::string &path) {
  std::string text;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {
      text += static_cast<char>(c);
    }
    std::fclose(f);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = make_scratch_folder("fuzz_replay");
  record_path = folder + "/run.rec";
  err_path = folder + "/err";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string program = program_of(data, size);
  const char *replay = program == "patrol" ? PATROL_REPLAY : program == "axes_bench" ? AXES_BENCH_REPLAY : nullptr;
  write_file(record_path, data, size);
  replay::record_file record;
  const std::string refused = replay::read_record(record_path, program, &record);
  if (replay == nullptr) {
    return 0;
  }
  const int status = replay_status(replay);
  const std::string said = first_line_of(err_path);
  if (WIFSIGNALED(status)) {
    broken("the replay died of signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (it did not end in 5 s)" : "") + ": " + said);
  }
  const int code = WEXITSTATUS(status);
  if (code == kSanitizerStatus) {
    broken("a sanitizer's report in the replay; run it on the reproducer with ROBOT_REPLAY to see it");
  }
  check(code == 0 || code == 2 || code == 3 || code == 5 || (code == 4 && program == "patrol"),
        "the replay ended with status " + std::to_string(code) + ": " + said);
  check((code == 2) == !refused.empty(), "the replay and the reader disagree on the record: " + said + " / " + refused);
  if (code == 2) {
    check(said == "replay: " + refused, "the replay refused with another message: " + said + " / " + refused);
  }
  return 0;
}
