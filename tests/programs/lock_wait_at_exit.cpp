// A program whose second thread is waiting for a lock when the process
// ends, as the patrol's other thread may be while the ending thread keeps
// the link: the record has no entry for that wait, since a lock is recorded
// once it is taken, and the replay must not take the wait for a departure.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/wiring.h"
#include "programs/console.h"

namespace {

void *worker(void *) {
  piLock(0);
  usleep(20000);
  piUnlock(0);  // to main, which waits for it
  piLock(0);    // for good: main ends the process holding it
  std::puts("never");
  return nullptr;
}

}  // namespace

int main() {
  console_line_buffered();
  if (piThreadCreate(worker) != 0) {
    return 1;
  }
  usleep(10000);
  piLock(0);
  std::puts("main has the lock; the end");
  std::exit(0);
}
