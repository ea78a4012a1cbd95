// A stand-in board on a pseudo-terminal, as a program of its own for the
// benchmarks: prints the path to open in place of /dev/ttyACM0, serves it
// for the seconds given (default 60), then prints how many frames it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/stand_in_board.h"

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  stand_in_board board;
  if (board.path().empty()) {
    std::fprintf(stderr, "stand_in_board: no pseudo-terminal\n");
    return 1;
  }
  std::printf("%s\n", board.path().c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("frames: %zu\n", board.frames().size());
  return 0;
}
