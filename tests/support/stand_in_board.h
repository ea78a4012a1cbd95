// A controller board at the far end of a pseudo-terminal, for the robot's
// own programs (the linux backend) in tests and benchmarks: it decodes the
// frames it is sent, answers the queries at once, and keeps every frame with
// the wall time it arrived.
#ifndef ROBOT_TESTS_SUPPORT_STAND_IN_BOARD_H
#define ROBOT_TESTS_SUPPORT_STAND_IN_BOARD_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class stand_in_board {
 public:
  struct frame {
    std::chrono::steady_clock::time_point at;
    int cmd;
    int val1;
    int val2;
  };

  stand_in_board();  // opens the pseudo-terminal and starts serving it
  ~stand_in_board();
  stand_in_board(const stand_in_board &) = delete;
  stand_in_board &operator=(const stand_in_board &) = delete;

  // The path the program opens in place of /dev/ttyACM0; empty on failure.
  const std::string &path() const { return path_; }
  std::vector<frame> frames() const;
  // Waits (at most timeout) until a frame with this cmd and val1 arrives.
  bool wait_for(int cmd, int val1, std::chrono::milliseconds timeout) const;

 private:
  void serve();

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<frame> frames_;
  std::thread server_;
};

#endif
