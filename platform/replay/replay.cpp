// The replay backend: the seam's calls answered from a record (ROBOT_REPLAY).
// Each call must be the record's next entry of the thread that makes it,
// with the same arguments; it gets the recorded result. Sleeps take no time,
// outside commands are not run, and every printed line is checked against
// the record before it goes out.
//
// The threads take turns in the record's order, as the sim's scheduler gives
// them: a thread runs until its next call, and the turn passes to the thread
// of the record's next entry. A printed line never waits for a turn (the
// printing thread holds the stream's lock): in a record of the robot, whose
// threads ran side by side, a line may so come out a little early.
//
// Ends: status 3 at the first call or line that differs, naming the
// record's line; status 2 for a record that cannot be used; status 0 when
// the program keeps to the record to its end.
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "platform/outside_run.h"
#include "platform/record/backend.h"
#include "platform/record/calls.h"
#include "platform/record/line_state.h"
#include "platform/record/record.h"
#include "platform/replay/record_file.h"
#include "platform/wiring.h"

extern "C" const char *robot_backend_name() { return "replay"; }

namespace replay {
namespace {

using nlohmann::json;

struct player {
  record_file file;
  std::mutex m;
  std::condition_variable changed;
  std::size_t cursor = 0;
  int turn = 1;               // the thread that may run
  std::set<int> alive = {1};  // threads the program has (main from the start)
  std::set<int> has_records;  // threads the record has
  std::map<int, std::size_t> last_of;  // by thread: the index after its last entry

  std::size_t last_of_thread(int thread) const {
    const auto it = last_of.find(thread);
    return it == last_of.end() ? 0 : it->second;
  }
  std::map<int, std::deque<std::size_t>> lines_of;  // by thread: its lines not yet printed
  std::vector<bool> printed;                        // by entry: a line printed already
  std::string console_partial;
  bool has_sigwait = false;
};

player &the_player() {
  static player *const it = new player;
  return *it;
}

// The cursor moves over lines printed before their place.
void advance_locked(player &pl) {
  ++pl.cursor;
  while (pl.cursor < pl.file.entries.size() && pl.printed[pl.cursor]) {
    ++pl.cursor;
  }
}

// Where the recorded run stopped before the program would: the recorder's
// stop at its size limit, or an end by a scenario's end or a signal. An end
// by exit is not one: the program, replayed, exits there too, and its own
// end is checked against that entry (at_exit below).
bool is_record_end(const entry &e) {
  return e.call == robot_record::kStoppedEntry || (e.call == robot_record::kEndEntry && e.why != "exit");
}

// These end the process at once. They do not flush standard output, which
// would come back here through the console's checks: every whole line is out
// already (the programs' output is line-buffered).
[[noreturn]] void refuse(const std::string &why) {
  std::fprintf(stderr, "replay: %s\n", why.c_str());
  std::_Exit(2);
}

[[noreturn]] void stop_at_difference(const entry &recorded, const std::string &program_did) {
  std::fprintf(stderr, "replay: %s:%d: the record has %s, the program %s\n", the_player().file.path.c_str(), recorded.line,
               describe(recorded).c_str(), program_did.c_str());
  std::_Exit(3);
}

[[noreturn]] void record_ends(const entry &last) {
  std::fprintf(stderr, "replay: the record ends here (%s) after %zu entries; the program kept to it\n",
               last.why.c_str(), the_player().file.entries.size());
  std::_Exit(0);
}

std::string call_text(int thread, const std::string &call, const json &args) {
  return "(thread " + std::to_string(thread) + ") called " + call + "(" + args_text(args) + ")";
}

// Waits for the calling thread's turn and its next entry, checks that it is
// this call with these arguments, and takes it. The turn passes only here:
// the thread holding it gives it to the thread of the record's next entry
// when that is not its own, and waits until it comes back.
const entry &take_next_entry(const std::string &call, const json &args) {
  player &pl = the_player();
  const int me = robot_record::thread_number();
  std::unique_lock<std::mutex> lock(pl.m);
  pl.alive.insert(me);
  const auto what_i_do = [&] {
    if (call == robot_record::kEndEntry) {
      return "(thread " + std::to_string(me) + ") ended";
    }
    return call_text(me, call, args);
  };
  for (;;) {
    if (pl.cursor >= pl.file.entries.size()) {
      // The record's last entry is taken: the process is ending.
      pl.changed.wait(lock, [] { return false; });
    }
    const entry &next = pl.file.entries[pl.cursor];
    if (is_record_end(next)) {
      record_ends(next);
    }
    if (pl.has_records.count(me) == 0) {
      stop_at_difference(next, what_i_do() + ", in a thread the record does not have");
    }
    if (pl.cursor >= pl.last_of_thread(me)) {
      // The recorded run ended with this thread in a call that had not
      // returned (a lock held by the thread that ended the run, a reply not
      // yet read), which the record cannot have: it waits here for good,
      // and the others go on to the record's end.
      if (pl.turn == me) {
        pl.turn = next.thread;
        pl.changed.notify_all();
      }
      pl.changed.wait(lock, [] { return false; });
    }
    if (pl.turn == me && next.thread == me) {
      break;
    }
    if (pl.turn == me) {
      if (next.thread < 100 && pl.alive.count(next.thread) == 0) {
        stop_at_difference(next, what_i_do() + ", and it has no thread " + std::to_string(next.thread));
      }
      pl.turn = next.thread;
      pl.changed.notify_all();
    }
    pl.changed.wait(lock, [&pl, me] { return pl.turn == me; });
  }
  // A line of this thread's at the cursor is one the program did not print.
  const entry &mine = pl.file.entries[pl.cursor];
  if (mine.call != call || mine.args != args) {
    stop_at_difference(mine, what_i_do());
  }
  advance_locked(pl);
  return mine;
}

// A whole line the calling thread printed: it must be the thread's next
// line in the record.
void check_line(const std::string &line) {
  player &pl = the_player();
  const int me = robot_record::thread_number();
  const std::lock_guard<std::mutex> lock(pl.m);
  const std::string printed = "(thread " + std::to_string(me) + ") printed \"" + line + "\"";
  std::deque<std::size_t> &lines = pl.lines_of[me];
  if (lines.empty()) {
    const entry &next = pl.file.entries[pl.cursor];
    if (is_record_end(next)) {
      record_ends(next);
    }
    stop_at_difference(next, printed + ", but the record has no more lines of thread " + std::to_string(me));
  }
  const std::size_t at = lines.front();
  if (pl.file.entries[at].console != line) {
    stop_at_difference(pl.file.entries[at], printed);
  }
  lines.pop_front();
  pl.printed[at] = true;
  if (at == pl.cursor) {
    advance_locked(pl);
  }
}

// A sleep gives the turn away at its end, not at the thread's next call: a
// thread that sleeps goes on only when its own next entry is due, so that
// what it does after the sleep comes after what the other threads did
// meanwhile, as in the recorded run.
void sleep_until_my_next() {
  player &pl = the_player();
  const int me = robot_record::thread_number();
  std::unique_lock<std::mutex> lock(pl.m);
  while (pl.cursor < pl.file.entries.size() && pl.file.entries[pl.cursor].thread != me) {
    const entry &next = pl.file.entries[pl.cursor];
    if (is_record_end(next)) {
      record_ends(next);
    }
    if (pl.turn == me) {
      if (next.thread < 100 && pl.alive.count(next.thread) == 0) {
        stop_at_difference(next, "(thread " + std::to_string(me) + ") slept, and it has no thread " + std::to_string(next.thread));
      }
      pl.turn = next.thread;
      pl.changed.notify_all();
    }
    pl.changed.wait(lock, [&pl, me] { return pl.turn == me; });
  }
}

struct made_thread {
  robot_record::thread_fn start;
  int number;
};

// A thread made by piThreadCreate runs from its first turn, and gives the
// turn on when it ends.
void *run_made_thread(void *arg) {
  const robot_record::thread_fn start = static_cast<made_thread *>(arg)->start;
  const int number = static_cast<made_thread *>(arg)->number;
  delete static_cast<made_thread *>(arg);
  player &pl = the_player();
  {
    std::unique_lock<std::mutex> lock(pl.m);
    pl.changed.wait(lock, [&pl, number] { return pl.turn == number; });
  }
  start(nullptr);
  const std::lock_guard<std::mutex> lock(pl.m);
  const int me = robot_record::thread_number();
  pl.alive.erase(me);
  if (pl.turn == me && pl.cursor < pl.file.entries.size()) {
    pl.turn = pl.file.entries[pl.cursor].thread;
    pl.changed.notify_all();
  }
  return nullptr;
}

int int_result(const entry &e) { return e.result.is_number_integer() ? e.result.get<int>() : -1; }

// The console: standard output is replaced by a stream that checks each
// whole line against the record and only then writes it on to the real
// one, so that a line the recorded run never printed (the run was stopped
// before it) is not printed either. What comes after the last line end is
// written as it comes: it can be checked only once its line ends.
ssize_t console_write(void *, const char *data, std::size_t size) {
  std::string lines;
  std::size_t written_ahead = 0;  // of the first line, written before it ended
  std::size_t rest = 0;           // after the last line end, all of it in data
  {
    const std::lock_guard<std::mutex> lock(the_player().m);
    written_ahead = the_player().console_partial.size();
    the_player().console_partial.append(data, size);
    const std::size_t end = the_player().console_partial.rfind('\n');
    if (end == std::string::npos) {
      robot_record::write_all(STDOUT_FILENO, data, size);
      return static_cast<ssize_t>(size);
    }
    lines = the_player().console_partial.substr(0, end + 1);
    the_player().console_partial.erase(0, end + 1);
    rest = the_player().console_partial.size();
  }
  for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    check_line(lines.substr(start, end - start));
    const std::size_t from = start == 0 ? written_ahead : start;
    robot_record::write_all(STDOUT_FILENO, lines.data() + from, end + 1 - from);
  }
  robot_record::write_all(STDOUT_FILENO, data + size - rest, rest);
  return static_cast<ssize_t>(size);
}

void at_exit() {
  std::fflush(stdout);
  take_next_entry(robot_record::kEndEntry, json());
}

bool start() {
  const char *path = std::getenv("ROBOT_REPLAY");
  if (path == nullptr || *path == '\0') {
    refuse("ROBOT_REPLAY names no record: set it to the file a run wrote with ROBOT_RECORD");
  }
  const std::string error = read_record(path, robot_record::program_name(), &the_player().file);
  if (!error.empty()) {
    refuse(error);
  }
  the_player().printed.assign(the_player().file.entries.size(), false);
  for (std::size_t i = 0; i < the_player().file.entries.size(); ++i) {
    if (the_player().file.entries[i].call == robot_record::kConsoleEntry) {
      the_player().lines_of[the_player().file.entries[i].thread].push_back(i);
    }
    the_player().has_records.insert(the_player().file.entries[i].thread);
    the_player().last_of[the_player().file.entries[i].thread] = i + 1;
    the_player().has_sigwait = the_player().has_sigwait || the_player().file.entries[i].call == "sigwait";
  }
  cookie_io_functions_t io{};
  io.write = console_write;
  if (FILE *tee = fopencookie(nullptr, "w", io)) {
    stdout = tee;
  }
  std::atexit(at_exit);
  return true;
}

[[maybe_unused]] const bool started = start();

}  // namespace
}  // namespace replay

using nlohmann::json;
using replay::int_result;
namespace calls = robot_record::calls;

namespace {
// The calling thread's next entry, which must be this call with these
// arguments.
const replay::entry &recorded(const robot_record::call_entry &call, const json &args) {
  return replay::take_next_entry(call.name, args);
}
}  // namespace

extern "C" {

int wiringPiSetupGpio(void) { return int_result(recorded(calls::wiringPiSetupGpio, json())); }
void pinMode(int pin, int mode) { recorded(calls::pinMode, json::array({pin, mode})); }
void pullUpDnControl(int pin, int pud) { recorded(calls::pullUpDnControl, json::array({pin, pud})); }
int digitalRead(int pin) { return int_result(recorded(calls::digitalRead, json::array({pin}))); }
int wiringPiI2CSetup(int devId) { return int_result(recorded(calls::wiringPiI2CSetup, json::array({devId}))); }
int wiringPiI2CReadReg8(int fd, int reg) { return int_result(recorded(calls::wiringPiI2CReadReg8, json::array({fd, reg}))); }
int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  return int_result(recorded(calls::wiringPiI2CWriteReg8, json::array({fd, reg, data})));
}
int serialOpen(const char *device, int baud) {
  const int result =
      int_result(recorded(calls::serialOpen, json::array({device != nullptr ? json(device) : json(nullptr), baud})));
  robot_seam::note_serial_open(result);
  return result;
}
void serialClose(int fd) {
  recorded(calls::serialClose, json::array({fd}));
  robot_seam::note_serial_close(fd);
}
int serialDataAvail(int fd) {
  const int result = int_result(recorded(calls::serialDataAvail, json::array({fd})));
  robot_seam::note_serial_count(fd, result);
  return result;
}
int serialGetchar(int fd) { return int_result(recorded(calls::serialGetchar, json::array({fd}))); }
void serialPutchar(int fd, unsigned char c) {
  // -1: the recorded run's backend lost this byte (a board that did not read).
  if (recorded(calls::serialPutchar, json::array({fd, static_cast<int>(c)})).result == -1) {
    robot_seam::note_serial_put_lost(fd);
  }
}

int piThreadCreate(void *(*fn)(void *)) {
  if (fn == nullptr) {
    return EINVAL;
  }
  int made = 0;
  const robot_record::thread_fn start = robot_record::numbered_start(fn, &made);
  recorded(calls::piThreadCreate, json::array({made}));
  const int result = int_result(recorded(calls::piThreadCreated, json::array({made})));
  if (result == 0) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &attr, replay::run_made_thread, new replay::made_thread{start, made});
    pthread_attr_destroy(&attr);
    const std::lock_guard<std::mutex> lock(replay::the_player().m);
    replay::the_player().alive.insert(made);
  }
  return result;
}

unsigned int millis(void) {
  const replay::entry &e = recorded(calls::millis, json());
  return e.result.is_number_unsigned() ? e.result.get<unsigned int>() : 0;
}

// Outside programs are not run: they give what they gave.
int outside_run(const char *const argv[]) {
  std::fflush(stdout);
  json args = json::array();
  for (const char *const *arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
    args.push_back(*arg);
  }
  return int_result(recorded(calls::outside_run, args));
}

// The record holds the order the threads took the locks in, and the turns
// keep to it: nothing more to hold here.
void piLock(int key) { recorded(calls::piLock, json::array({key})); }
void piUnlock(int key) { recorded(calls::piUnlock, json::array({key})); }

// Sleeps take no time.
int robot_backend_usleep(useconds_t us) {
  recorded(calls::usleep, json::array({us}));
  replay::sleep_until_my_next();
  return 0;
}

// Outside commands are not run: they give what they gave.
int robot_backend_system(const char *command) {
  std::fflush(stdout);
  return int_result(recorded(calls::system, json::array({command != nullptr ? json(command) : json(nullptr)})));
}

// The signal the recorded run got, given to the thread that waits for it.
// A run that got none has no sigwait in its record: the wait never ends.
int robot_backend_sigwait(const sigset_t *, int *sig) {
  if (!replay::the_player().has_sigwait) {
    for (;;) {
      pause();
    }
  }
  const replay::entry &e = recorded(calls::sigwait, json());
  if (!e.result.is_array() || e.result.size() != 2 || !e.result[0].is_number_integer() ||
      !e.result[1].is_number_integer()) {
    return EINVAL;
  }
  *sig = e.result[1].get<int>();
  return e.result[0].get<int>();
}

}  // extern "C"
