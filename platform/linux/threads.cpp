// Threads and locks of the seam on Linux: a detached POSIX thread for each
// piThreadCreate, and four mutexes.
//
// Each lock knows its owner, so that unlocking a lock the caller does not
// hold, or locking one it holds, does nothing (as in the simulated robot)
// instead of breaking the lock or hanging the thread. The owner is checked
// before the mutex is touched: a mutex is never unlocked by a thread that
// does not hold it, which POSIX leaves undefined for most kinds of mutex.
#include <cerrno>
#include <atomic>

#include <pthread.h>

#include "platform/wiring.h"

namespace {

constexpr int kLocks = 4;

struct lock {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<bool> held{false};
  std::atomic<pthread_t> owner{};  // meaningful while held
};

lock locks[kLocks];

bool is_key(int key) { return key >= 0 && key < kLocks; }

// Only the owner sets held, and clears it before it lets go, so a thread
// that reads itself as the owner is the owner.
bool held_by_me(const lock &l) { return l.held.load() && pthread_equal(l.owner.load(), pthread_self()) != 0; }

}  // namespace

extern "C" {

int piThreadCreate(void *(*fn)(void *)) {
  if (fn == nullptr) {
    return EINVAL;
  }
  pthread_attr_t attr;
  int result = pthread_attr_init(&attr);
  if (result != 0) {
    return result;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  result = pthread_create(&thread, &attr, fn, nullptr);
  pthread_attr_destroy(&attr);
  return result;
}

void piLock(int key) {
  if (!is_key(key) || held_by_me(locks[key])) {
    return;  // a second lock by the owner: it still holds it
  }
  lock &l = locks[key];
  pthread_mutex_lock(&l.mutex);
  l.owner.store(pthread_self());
  l.held.store(true);
}

void piUnlock(int key) {
  if (!is_key(key) || !held_by_me(locks[key])) {
    return;  // a lock the caller does not hold
  }
  lock &l = locks[key];
  l.held.store(false);
  pthread_mutex_unlock(&l.mutex);
}

}  // extern "C"
