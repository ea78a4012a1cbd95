// Threads and locks of the seam on Linux: a detached POSIX thread for each
// piThreadCreate, and four mutexes.
//
// The mutexes check their owner, so that unlocking a lock the caller does not
// hold, or locking one it holds, does nothing (as in the simulated robot)
// instead of breaking the lock or hanging the thread.
#include <pthread.h>

#include "platform/wiring.h"

namespace {

constexpr int kLocks = 4;

pthread_mutex_t locks[kLocks] = {PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP, PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP,
                                 PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP, PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP};

bool is_key(int key) { return key >= 0 && key < kLocks; }

}  // namespace

extern "C" {

int piThreadCreate(void *(*fn)(void *)) {
  if (fn == nullptr) {
    return 22;  // EINVAL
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
  if (is_key(key)) {
    // A second lock by the owner gives EDEADLK at once: it still holds it.
    pthread_mutex_lock(&locks[key]);
  }
}

void piUnlock(int key) {
  if (is_key(key)) {
    pthread_mutex_unlock(&locks[key]);  // EPERM for a lock the caller does not hold
  }
}

}  // extern "C"
