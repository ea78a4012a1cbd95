// The recorder's writer: a buffer of JSON lines behind one mutex, written
// out when it holds 64 KiB, at least twice a second by a thread of its own,
// and at the end. The console (standard output) is captured line by line on
// its way to the terminal.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/record/record.h"

// The backend linked in ("linux", "sim"), for the record's header, and the
// simulated robot's clock, which every entry of a sim record carries as
// sim_us beside t_us.
extern "C" const char *robot_backend_name() __attribute__((weak));
extern "C" std::int64_t robot_sim_time_us() __attribute__((weak));

// A kill point for the tests of records cut by a crash: a test's program
// that defines it is told of each entry once the entry is written out to
// the file, and may die there (tests/programs/record_kill_point.cpp). The
// programs leave it undefined.
extern "C" void robot_record_test_entry_written(const char *call) __attribute__((weak));

namespace robot_record {
namespace {

constexpr std::size_t kBufferAtMost = 64 * 1024;
constexpr std::size_t kDefaultSizeLimit = 256u * 1024 * 1024;
constexpr int kFlushEveryMs = 500;

struct recorder {
  std::atomic<bool> on{false};
  std::mutex m;
  int fd = -1;
  std::string buffer;
  std::size_t written = 0;
  std::uint64_t seq = 0;
  std::int64_t last_sim_us = 0;
  std::size_t size_limit = kDefaultSizeLimit;
  bool finished = false;
  std::chrono::steady_clock::time_point start;
  std::string console_partial;  // a console line not ended yet
  int wake[2] = {-1, -1};       // the signal handler's pipe to the flusher
};

// Never destroyed: threads may still record while the process exits.
recorder &the_recorder() {
  static recorder *const it = new recorder;
  return *it;
}

std::int64_t micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - the_recorder().start).count();
}

void write_out_locked() {
  recorder &rec = the_recorder();
  write_all(rec.fd, rec.buffer.data(), rec.buffer.size());  // a disk full or gone loses the rest
  rec.written += rec.buffer.size();
  rec.buffer.clear();
}

void append_locked(nlohmann::json line) {
  recorder &rec = the_recorder();
  if (!rec.on || rec.finished) {
    return;
  }
  line["seq"] = ++rec.seq;
  if (line.contains("sim_us")) {
    // A thread outside the sim's turns (a signal watcher) may read the clock
    // just before one that records ahead of it: the record keeps time order.
    rec.last_sim_us = std::max(rec.last_sim_us, line["sim_us"].get<std::int64_t>());
    line["sim_us"] = rec.last_sim_us;
  }
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += '\n';
  // Room is kept for the line that says the record stopped.
  constexpr std::size_t kRoomForTheStop = 256;
  if (rec.written + rec.buffer.size() + text.size() + kRoomForTheStop > rec.size_limit) {
    nlohmann::json stop = {{"seq", line["seq"]}, {"t_us", micros()}, {"thread", thread_number()}, {"call", "stopped"},
                           {"reason", "the record reached its size limit of " + std::to_string(rec.size_limit) +
                                          " bytes"}};
    if (line.contains("sim_us")) {
      stop["sim_us"] = line["sim_us"];
    }
    rec.buffer += stop.dump() + "\n";
    write_out_locked();
    rec.on = false;
    return;
  }
  rec.buffer += text;
  if (rec.buffer.size() >= kBufferAtMost) {
    write_out_locked();
  }
  if (robot_record_test_entry_written != nullptr) {
    write_out_locked();
    robot_record_test_entry_written(line["call"].get<std::string>().c_str());
  }
}

nlohmann::json base(const char *call) {
  nlohmann::json line = {{"t_us", micros()}, {"thread", thread_number()}, {"call", call}};
  if (robot_sim_time_us != nullptr) {
    line["sim_us"] = robot_sim_time_us();
  }
  return line;
}

// The console: standard output is replaced by a stream that writes on to
// the real one and records each whole line.
ssize_t console_write(void *, const char *data, std::size_t size) {
  recorder &rec = the_recorder();
  // Written under the recorder's lock, so that nothing reaches the console
  // after a stop by signal has written the record's end.
  const std::lock_guard<std::mutex> lock(rec.m);
  write_all(STDOUT_FILENO, data, size);
  rec.console_partial.append(data, size);
  for (std::size_t end; (end = rec.console_partial.find('\n')) != std::string::npos;) {
    nlohmann::json line = base(kConsoleEntry);
    line["line"] = rec.console_partial.substr(0, end);
    rec.console_partial.erase(0, end + 1);
    append_locked(std::move(line));
  }
  return static_cast<ssize_t>(size);
}

void capture_console() {
  cookie_io_functions_t io{};
  io.write = console_write;
  if (FILE *tee = fopencookie(nullptr, "w", io)) {
    std::fflush(stdout);
    stdout = tee;
  }
}

extern "C" void on_stop_signal(int sig) {
  const char byte = static_cast<char>(sig);
  const ssize_t ignored = ::write(the_recorder().wake[1], &byte, 1);  // async-signal-safe
  (void)ignored;
}

// Writes the end and dies of the signal. The lock is kept to the last, so
// that no thread records, or writes to the console, anything the record
// would not hold: the record ends where the run does.
[[noreturn]] void stop_by_signal(char sig) {
  recorder &rec = the_recorder();
  std::fflush(stdout);
  std::unique_lock<std::mutex> lock(rec.m);
  if (!rec.finished) {
    nlohmann::json end = base(kEndEntry);
    end["why"] = std::string("stopped by signal ") + std::to_string(static_cast<int>(sig));
    append_locked(std::move(end));
    rec.finished = true;
    write_out_locked();
  }
  // To the process, not this thread, which takes no signal.
  std::signal(sig, SIG_DFL);
  kill(getpid(), sig);
  for (;;) {
    pause();
  }
}

// Writes the buffer out at least twice a second; on SIGTERM or SIGINT, where
// the program left them at their default (it would just die), writes the
// end and then dies of the signal as it would have.
void flusher() {
  recorder &rec = the_recorder();
  for (;;) {
    pollfd p{rec.wake[0], POLLIN, 0};
    const int ready = poll(&p, 1, kFlushEveryMs);
    if (ready > 0 && (p.revents & POLLIN) != 0) {
      char sig = 0;
      if (::read(rec.wake[0], &sig, 1) == 1) {
        stop_by_signal(sig);
      }
    }
    const std::lock_guard<std::mutex> lock(rec.m);
    if (!rec.buffer.empty()) {
      write_out_locked();
    }
  }
}

void start_flusher() {
  recorder &rec = the_recorder();
  if (pipe2(rec.wake, O_CLOEXEC) != 0) {
    return;
  }
  for (const int sig : {SIGTERM, SIGINT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction act {};
      act.sa_handler = on_stop_signal;
      sigemptyset(&act.sa_mask);
      sigaction(sig, &act, nullptr);
    }
  }
  // The flusher takes no signal: the program's own signal handling (the
  // patrol waits for them on a thread of its own) stays as it is.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread(flusher).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void finish_at_exit() { finish("exit"); }

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// ROBOT_RECORD_LIMIT: bytes in decimal, or with K, M or G (KiB, MiB, GiB),
// at least 1024. Anything else is said on standard error, and the default
// holds.
std::size_t size_limit_from(const char *text) {
  constexpr unsigned long long kLeast = 1024;
  unsigned long long bytes = 0;
  const char *p = text;
  bool digits = false;
  bool too_large = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    const unsigned long long digit = static_cast<unsigned long long>(*p - '0');
    too_large = too_large || bytes > (ULLONG_MAX - digit) / 10;
    bytes = too_large ? ULLONG_MAX : bytes * 10 + digit;
  }
  unsigned shift = 0;
  switch (*p) {
    case 'K': case 'k': shift = 10; ++p; break;
    case 'M': case 'm': shift = 20; ++p; break;
    case 'G': case 'g': shift = 30; ++p; break;
    default: break;
  }
  if (!digits || *p != '\0' || bytes << shift >> shift != bytes || (bytes << shift) < kLeast) {
    std::fprintf(stderr,
                 "record: ROBOT_RECORD_LIMIT is \"%s\", not a size of at least 1024 bytes (such as 1048576, "
                 "512K, 10M or 1G); the record keeps to %zu bytes\n",
                 text, kDefaultSizeLimit);
    return kDefaultSizeLimit;
  }
  return static_cast<std::size_t>(std::min<unsigned long long>(bytes << shift, SIZE_MAX));
}

// Opens the record at path for writing. A link, or anything but a regular
// file, is refused (it would be followed, or written through); the record
// of the run before is kept as path.1, which a restarted service would
// otherwise empty. The file is readable by its owner and group only. -1
// with errno, or with *why set for a refused kind of file.
int open_record_file(const std::string &path, std::string *why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *why = S_ISLNK(st.st_mode) ? "it is a link" : "it is not a regular file";
      return -1;
    }
    const std::string previous = path + ".1";
    if (std::rename(path.c_str(), previous.c_str()) != 0) {
      *why = "the record before it cannot be kept as " + previous + " (" + std::strerror(errno) + ")";
      return -1;
    }
  }
  // O_EXCL: whatever was put at path meanwhile is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  fchmod(fd, 0640);
  return fd;
}

bool start_from_environment() {
  const char *path = std::getenv("ROBOT_RECORD");
  if (path == nullptr || *path == '\0') {
    return false;
  }
  // A replay calls nothing outside its record, and a record of it would
  // hold the record's own answers: it is never recorded.
  if (robot_backend_name != nullptr && std::strcmp(robot_backend_name(), "replay") == 0) {
    std::fprintf(stderr, "recorder: a replay is not recorded; ROBOT_RECORD is left unused\n");
    return false;
  }
  recorder &rec = the_recorder();
  rec.start = std::chrono::steady_clock::now();
  if (const char *limit = std::getenv("ROBOT_RECORD_LIMIT")) {
    rec.size_limit = size_limit_from(limit);
  }
  std::string why;
  rec.fd = open_record_file(path, &why);
  if (rec.fd < 0) {
    std::fprintf(stderr, "record: cannot open %s (%s); the program runs without recording\n", path, why.c_str());
    return false;
  }
  nlohmann::json header = {{"record", kFormatName},
                           {"version", kFormatVersion},
                           {"program", program_name()},
                           {"build", robot_backend_name != nullptr ? robot_backend_name() : "unknown"},
                           {"start", utc_now()},
                           {"pid", static_cast<long>(getpid())}};
  rec.buffer = header.dump() + "\n";
  rec.on = true;
  capture_console();
  start_flusher();
  std::atexit(finish_at_exit);
  return true;
}

[[maybe_unused]] const bool started = start_from_environment();

}  // namespace

bool on() { return the_recorder().on.load(std::memory_order_relaxed); }

void note(const call_entry &call, nlohmann::json args, nlohmann::json result) {
  nlohmann::json line = base(call.name);
  if (&call == &calls::system && result == 0 && args.is_array() && args.size() == 1 && args[0].is_string()) {
    nlohmann::json photograph = photograph_taken_by(args[0].get<std::string>());
    if (!photograph.is_null()) {
      line["photograph"] = std::move(photograph);
    }
  }
  if (!args.is_null()) {
    line["args"] = std::move(args);
  }
  if (!result.is_null()) {
    line["result"] = std::move(result);
  }
  const std::lock_guard<std::mutex> lock(the_recorder().m);
  append_locked(std::move(line));
}

void finish(const std::string &why) {
  recorder &rec = the_recorder();
  if (!rec.on) {
    return;
  }
  std::fflush(stdout);
  const std::lock_guard<std::mutex> lock(rec.m);
  if (rec.finished) {
    return;
  }
  nlohmann::json end = base(kEndEntry);
  end["why"] = why;
  append_locked(std::move(end));
  rec.finished = true;
  write_out_locked();
}

}  // namespace robot_record
