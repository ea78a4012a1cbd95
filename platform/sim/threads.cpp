// Threads of the simulated robot: a deterministic scheduler on simulated
// time behind piThreadCreate, piLock and piUnlock.
//
// Every thread is a real thread, but only one runs at a time: the running
// thread keeps the turn until it sleeps, waits for a lock that another holds,
// or ends. Then the scheduler hands the turn to a thread whose wake-up time
// has come; when none has, it moves the clock to the earliest wake-up time
// (running the scheduled actions on the way). Threads that wake at the same
// moment are taken in an order drawn from the seed, so a test can try many
// interleavings and the same seed always gives the same run. The scheduler's
// state is kept under one mutex and the turn passes with a semaphore post,
// so every thread sees what the one before it did.
#include <cctype>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <semaphore.h>

#include "platform/record/record.h"
#include "platform/sim/clock.h"
#include "platform/sim/sim.h"
#include "platform/sim/start.h"
#include "platform/sim/threads.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"

namespace sim {
namespace {

constexpr int kLocks = 4;
constexpr std::uint64_t kDigestStart = 0xCBF29CE484222325ULL;

// Thrown out of a blocked thread that a reset ends.
struct thread_cancelled {};

enum class run_state { running, sleeping, waiting_lock, finished };

struct sim_thread {
  int id = 0;
  run_state state = run_state::running;
  std::int64_t wake_us = 0;
  int waits_for = -1;       // the lock key, while waiting_lock
  bool has_turn = false;    // set by the thread that hands the turn over
  sem_t turn_signal;        // posted when has_turn or cancelled is set
  bool cancelled = false;   // a reset ends it
  bool held_past_deadline = false;  // past a test's deadline: never runs again
  bool deadline = false;    // resumes by throwing deadline_reached
  bool programs_own = false;  // the program's own (not made by piThreadCreate): a reset cannot end it
  std::thread os;           // for the threads made by piThreadCreate

  sim_thread() { sem_init(&turn_signal, 0, 0); }
  ~sim_thread() { sem_destroy(&turn_signal); }
  sim_thread(const sim_thread &) = delete;
  sim_thread &operator=(const sim_thread &) = delete;
};

// Sleeps, with the scheduler's mutex let go, until the thread has the turn
// or is cancelled; returns with the mutex held.
void wait_for_turn(std::unique_lock<std::mutex> &lock, sim_thread *me) {
  while (!me->has_turn && !me->cancelled) {
    lock.unlock();
    while (sem_wait(&me->turn_signal) != 0) {
    }
    lock.lock();
  }
}

// A thread that nobody can end: it never runs again.
[[noreturn]] void wait_for_ever(std::unique_lock<std::mutex> &lock, sim_thread *me) {
  lock.unlock();
  for (;;) {
    sem_wait(&me->turn_signal);
  }
}

struct scheduler {
  std::mutex m;
  // Numbered as records number them: 1 the first thread, 2, 3, ... those
  // made by piThreadCreate in order, 101, 102, ... the program's own.
  std::vector<std::unique_ptr<sim_thread>> threads;
  int made = 0;
  int programs_own = 0;
  std::array<int, kLocks> owner{};                   // 0: free, else a thread id
  std::array<std::deque<sim_thread *>, kLocks> waiters;
  std::atomic<std::uint64_t> seed{0};
  std::uint64_t wake_order = 0;  // the state of the order drawn from the seed
  // ROBOT_SIM_STRETCH: every sleep lengthened by up to this share (0: off),
  // by a sequence of its own drawn from the seed, so that threads meet in
  // orders that exact ties never give.
  double stretch = 0;
  std::uint64_t stretch_draws = 0;
  // Read at the run's end, from inside the scheduler too: atomic, not locked.
  std::atomic<std::uint64_t> turns{0};
  std::atomic<std::uint64_t> digest{kDigestStart};
  int deadline_owner = 0;
};

// Never destroyed: threads that are still blocked when the process ends
// keep waiting on it.
scheduler &sched() {
  static scheduler *const s = new scheduler;
  return *s;
}

thread_local sim_thread *self = nullptr;

// splitmix64: a small, well-mixed sequence from any seed, its state in state.
std::uint64_t splitmix(std::uint64_t &state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t next_in_wake_order(scheduler &s) { return splitmix(s.wake_order); }

void note_turn(scheduler &s, int id) {
  ++s.turns;
  // FNV-1a over (time, thread) of every hand-over: equal runs, equal digests.
  for (const std::uint64_t v : {static_cast<std::uint64_t>(now_us()), static_cast<std::uint64_t>(id)}) {
    for (int i = 0; i < 8; ++i) {
      s.digest = (s.digest.load() ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ULL;
    }
  }
}

constexpr int kFirstMade = 2;
constexpr int kFirstOwn = 101;

enum class thread_kind { first, made, programs_own };

sim_thread *add_thread(scheduler &s, run_state state, thread_kind kind) {
  auto t = std::make_unique<sim_thread>();
  t->id = kind == thread_kind::first ? 1 : kind == thread_kind::made ? kFirstMade + s.made++ : kFirstOwn + s.programs_own++;
  t->programs_own = kind == thread_kind::programs_own;
  t->state = state;
  t->wake_us = now_us();
  s.threads.push_back(std::move(t));
  return s.threads.back().get();
}

std::string describe_waits(const scheduler &s) {
  std::string text;
  for (const auto &t : s.threads) {
    if (t->state != run_state::waiting_lock) {
      continue;
    }
    const int holder = s.owner[static_cast<std::size_t>(t->waits_for)];
    text += (text.empty() ? "" : "; ") + std::string("thread ") + std::to_string(t->id) + " waits for lock " +
            std::to_string(t->waits_for) + ", held by thread " + std::to_string(holder);
    const auto h = std::find_if(s.threads.begin(), s.threads.end(),
                                [holder](const std::unique_ptr<sim_thread> &o) { return o->id == holder; });
    if (h != s.threads.end() && (*h)->state == run_state::finished) {
      text += ", which has ended";
    }
  }
  return text;
}

[[noreturn]] void all_wait_for_ever(const scheduler &s) {
  std::fflush(stdout);
  std::fprintf(stderr, "sim: at %.3f s every thread waits for ever: %s\n", static_cast<double>(now_us()) / 1e6,
               describe_waits(s).c_str());
  detail::end_run("every thread waits for ever", 2);
}

// The thread to run next, moving the clock when nobody can run now.
sim_thread *choose_next(scheduler &s) {
  std::int64_t target = now_us();  // what falls due at this very moment first
  for (;;) {
    if (detail::run_clock_to(target) == detail::clock_stop::deadline) {
      // Only the test's own thread goes on, and learns of it at once.
      sim_thread *owner = nullptr;
      for (const auto &t : s.threads) {
        if (t->id == s.deadline_owner && t->state != run_state::finished) {
          owner = t.get();
        } else {
          t->held_past_deadline = true;
        }
      }
      if (owner == nullptr) {
        all_wait_for_ever(s);
      }
      owner->deadline = true;
      owner->held_past_deadline = false;
      return owner;
    }
    std::vector<sim_thread *> ready;
    std::int64_t earliest = INT64_MAX;
    for (const auto &t : s.threads) {
      if (t->state != run_state::sleeping || t->held_past_deadline) {
        continue;
      }
      if (t->wake_us <= now_us()) {
        ready.push_back(t.get());
      }
      earliest = std::min(earliest, t->wake_us);
    }
    if (ready.size() == 1) {
      return ready[0];
    }
    if (!ready.empty()) {
      return ready[static_cast<std::size_t>(next_in_wake_order(s) % ready.size())];
    }
    if (earliest == INT64_MAX) {
      all_wait_for_ever(s);
    }
    target = earliest;
  }
}

// Called by the running thread once it has set its own state: hands the
// turn on and, unless it has ended, waits until the turn comes back.
void give_turn(std::unique_lock<std::mutex> &lock, sim_thread *me) {
  scheduler &s = sched();
  sim_thread *next = choose_next(s);
  note_turn(s, next->id);
  next->state = run_state::running;
  if (next != me) {
    next->has_turn = true;
    me->has_turn = false;
    const bool ended = me->state == run_state::finished;
    // Posted with the mutex let go, so the next thread does not wake only to
    // wait for it.
    lock.unlock();
    sem_post(&next->turn_signal);
    if (ended) {
      return;  // the record may be gone once the turn is passed
    }
    lock.lock();
    wait_for_turn(lock, me);
  }
  if (me->cancelled) {
    if (me->programs_own) {
      wait_for_ever(lock, me);
    }
    throw thread_cancelled{};
  }
  if (me->deadline) {
    me->deadline = false;
    throw deadline_reached{};
  }
}

void run_thread(sim_thread *me, void *(*fn)(void *)) {
  self = me;
  {
    std::unique_lock<std::mutex> lock(sched().m);
    wait_for_turn(lock, me);
  }
  try {
    if (!me->cancelled) {
      fn(nullptr);
    }
  } catch (const thread_cancelled &) {
  } catch (const deadline_reached &) {
  }
  std::unique_lock<std::mutex> lock(sched().m);
  me->state = run_state::finished;
  if (!me->cancelled) {
    give_turn(lock, me);
  }
}

// What a lock call does first: the sim started and the calling thread known
// to the scheduler; false for a key outside 0 to 3, which does nothing.
bool lock_call_for(int key) {
  detail::ensure_started();
  detail::ensure_thread_known();
  return key >= 0 && key < kLocks;
}

// Only one thread runs at a time, so they may as well share the processor
// the program is on: a hand-over within one processor is several times
// quicker than one that wakes a thread on another.
void share_one_processor() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  const int cpu = sched_getcpu();
  if (cpu < 0) {
    return;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);  // the threads made from now on inherit it
}

}  // namespace

namespace detail {

void ensure_thread_known() {
  if (self != nullptr) {
    return;  // a known thread runs only when it has the turn
  }
  scheduler &s = sched();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.threads.empty()) {
    self = add_thread(s, run_state::running, thread_kind::first);
    return;
  }
  // A thread of the program's own (a signal watcher): it waits until the
  // running thread gives the turn away.
  sim_thread *me = add_thread(s, run_state::sleeping, thread_kind::programs_own);
  self = me;
  wait_for_turn(lock, me);
  if (me->cancelled) {
    wait_for_ever(lock, me);
  }
}

void sleep_us(std::int64_t us) {
  ensure_thread_known();
  std::unique_lock<std::mutex> lock(sched().m);
  self->state = run_state::sleeping;
  std::int64_t length = std::max<std::int64_t>(us, 0);
  scheduler &s = sched();
  if (s.stretch > 0 && length > 0) {
    const std::uint64_t draw = splitmix(s.stretch_draws);
    length += static_cast<std::int64_t>(static_cast<double>(length) * s.stretch * static_cast<double>(draw >> 11) /
                                        9007199254740992.0);  // 2^53: a draw in [0, 1)
  }
  self->wake_us = now_us() + length;
  give_turn(lock, self);
}

void reset_threads() {
  ensure_thread_known();
  scheduler &s = sched();
  std::vector<std::unique_ptr<sim_thread>> others;
  {
    std::lock_guard<std::mutex> lock(s.m);
    for (auto &t : s.threads) {
      if (t.get() != self) {
        t->cancelled = true;
        sem_post(&t->turn_signal);
        others.push_back(std::move(t));
      }
    }
    s.threads.erase(std::remove(s.threads.begin(), s.threads.end(), nullptr), s.threads.end());
  }
  for (auto &t : others) {
    if (t->os.joinable()) {
      t->os.join();
    } else {
      t.release();  // a thread of the program's own still waits on it
    }
  }
  std::lock_guard<std::mutex> lock(s.m);
  self->id = 1;
  s.made = 0;
  s.programs_own = 0;
  self->state = run_state::running;
  self->held_past_deadline = false;
  self->deadline = false;
  s.owner.fill(0);
  for (auto &w : s.waiters) {
    w.clear();
  }
  s.wake_order = s.seed;
  s.stretch_draws = ~s.seed;
  s.turns = 0;
  s.digest = kDigestStart;
  s.deadline_owner = 0;
}

void note_deadline_owner() {
  ensure_thread_known();
  std::lock_guard<std::mutex> lock(sched().m);
  sched().deadline_owner = self->id;
}

void set_seed_from_environment() {
  if (const char *stretch = std::getenv("ROBOT_SIM_STRETCH")) {
    char *end = nullptr;
    const long percent = std::strtol(stretch, &end, 10);
    if (*stretch == '\0' || *end != '\0' || !std::isdigit(static_cast<unsigned char>(stretch[0])) || percent > 100) {
      std::fprintf(stderr, "sim: ROBOT_SIM_STRETCH is \"%.40s\", expected a whole percent from 0 to 100\n", stretch);
      std::exit(2);
    }
    set_stretch_percent(static_cast<int>(percent));
  }
  const char *text = std::getenv("ROBOT_SIM_SEED");
  if (text == nullptr) {
    return;
  }
  char *end = nullptr;
  errno = 0;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    std::fprintf(stderr, "sim: ROBOT_SIM_SEED is \"%.40s\", expected a whole number from 0 to %llu\n", text,
                 static_cast<unsigned long long>(UINT64_MAX));
    std::exit(2);
  }
  set_seed(seed);
}

}  // namespace detail

void set_seed(std::uint64_t seed) {
  scheduler &s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  s.seed = seed;
  s.wake_order = seed;
  s.stretch_draws = ~seed;
}

int current_thread() {
  detail::ensure_thread_known();
  return self->id;
}

void sleep_for_us(std::int64_t us) { detail::sleep_us(us); }

void set_stretch_percent(int percent) {
  scheduler &s = sched();
  std::lock_guard<std::mutex> lock(s.m);
  s.stretch = std::clamp(percent, 0, 100) / 100.0;
}

std::uint64_t turns() { return sched().turns; }
std::uint64_t schedule_digest() { return sched().digest; }
std::uint64_t seed() { return sched().seed; }

}  // namespace sim

extern "C" {

int piThreadCreate(void *(*fn)(void *)) {
  sim::detail::ensure_started();
  sim::detail::ensure_thread_known();
  if (fn == nullptr) {
    return EINVAL;
  }
  sim::share_one_processor();
  sim::scheduler &s = sim::sched();
  std::lock_guard<std::mutex> lock(s.m);
  sim::sim_thread *t = sim::add_thread(s, sim::run_state::sleeping, sim::thread_kind::made);
  try {
    t->os = std::thread(sim::run_thread, t, fn);
  } catch (const std::system_error &) {
    s.threads.pop_back();
    --s.made;
    return EAGAIN;
  }
  return 0;
}

void piLock(int key) {
  if (!sim::lock_call_for(key)) {
    return;
  }
  sim::scheduler &s = sim::sched();
  std::unique_lock<std::mutex> lock(s.m);
  const auto k = static_cast<std::size_t>(key);
  if (s.owner[k] == 0 || s.owner[k] == sim::self->id) {
    s.owner[k] = sim::self->id;
    return;
  }
  sim::self->state = sim::run_state::waiting_lock;
  sim::self->waits_for = key;
  s.waiters[k].push_back(sim::self);
  try {
    sim::give_turn(lock, sim::self);  // piUnlock hands the lock over before the turn comes back
  } catch (const sim::deadline_reached &) {
    // Woken by a test's deadline, not by the lock: no longer waiting for it.
    auto &w = s.waiters[k];
    w.erase(std::remove(w.begin(), w.end(), sim::self), w.end());
    sim::self->waits_for = -1;
    throw;
  }
}

void piUnlock(int key) {
  if (!sim::lock_call_for(key)) {
    return;
  }
  sim::scheduler &s = sim::sched();
  std::lock_guard<std::mutex> lock(s.m);
  const auto k = static_cast<std::size_t>(key);
  if (s.owner[k] != sim::self->id) {
    return;  // not held by the caller: nothing to release
  }
  if (s.waiters[k].empty()) {
    s.owner[k] = 0;
    return;
  }
  // Handed straight to the first waiter, which can run from now on; the
  // caller keeps the turn.
  sim::sim_thread *next = s.waiters[k].front();
  s.waiters[k].pop_front();
  s.owner[k] = next->id;
  next->state = sim::run_state::sleeping;
  next->waits_for = -1;
  next->wake_us = sim::now_us();
}

}  // extern "C"
