// The simulated controller board behind the serial calls.
//
// It decodes the frames it is sent, acts on the command codes, and answers a
// query with one reply frame after a latency. Moves take simulated time: a
// straight move lasts |distance| / speed seconds and a rotation |angle| /
// speed seconds, during which the run state query reports the move.
#ifndef ROBOT_PLATFORM_SIM_BOARD_H
#define ROBOT_PLATFORM_SIM_BOARD_H

#include <cstdint>
#include <functional>
#include <vector>

#include "link/board_codes.h"

namespace sim::board {

// The serial device the board is attached as, and the descriptor it gets.
constexpr const char *kDevice = "/dev/ttyACM0";
constexpr int kDescriptor = 10;

struct command {
  std::int64_t t_us;
  int cmd;
  int val1;
  int val2;
  int thread;  // the sim thread that sent the frame
};

// What crossed the line, for tests of threads that share it: each frame the
// board took, and each whole reply the host took, by whom.
struct line_event {
  enum what { frame, own_reply_taken, other_reply_taken };
  std::int64_t t_us;
  int thread;
  what kind;
  int cmd;  // of a frame
};

void reset();

// Faults and settings.
// false: the open fails, and an open link fails from then on, even once the
// board is connected again, until it is closed and opened anew (then the
// board boots, see set_boot_us).
void set_connected(bool connected);
void set_answering(bool answering);  // false: queries get no reply
// false: the board reads nothing from its port (its program hung, a board
// with native USB): the host's bytes cannot go out (serial.cpp).
void set_reading(bool reading);
void set_latency_us(std::int64_t latency_us);
void set_boot_us(std::int64_t boot_us);  // after an open, silent for this long
void set_reply_cut(int bytes);           // only the first bytes of each reply are sent
// Bytes put on the line just ahead of each reply (noise right before it).
void set_reply_prefix(const std::vector<std::uint8_t> &bytes);
// Noise on the line: ahead of each byte of a reply, a stray byte of any
// value comes this often (in percent), the same in every run.
void set_garble_percent(double percent);
// Bytes the board puts on the line by itself (noise, stale replies).
void send_raw(const std::vector<std::uint8_t> &bytes);

// What the board reports.
// Channels 6 and 7; until set, channel 6 reports 0, 0, 1000 (no over
// condition) and channel 7 0, 0, 0.
void set_channel(int channel, int x, int y, int z);
void set_dist(int first, int second);
void set_batt(int hundredths);

// Called with every command as the board takes it, for tests and worlds
// that look at or follow the robot's state at that moment. An id to remove it.
int add_observer(std::function<void(const command &)> observer);
void remove_observer(int id);

// Off by default: a record of every line_event from now on.
void keep_line_events(bool keep);
const std::vector<line_event> &line_events();

// What the board was told.
bool is_open();
int baud();
const std::vector<command> &received();
const std::vector<std::uint8_t> &received_bytes();
int run_state();  // a board_run_state code, kIdle once a move has ended
std::int64_t move_left_us();
int io();
int led();
int pato();
int shots();

// The host's side of the line, used by the serial calls.
// false when the board is not connected.
bool host_open(int baud);
void host_close();
// Whether a byte put now would go out: false while the line is up and the
// board does not read.
bool host_can_put();
void host_put(std::uint8_t byte);
int host_available();  // -1 when the link is not open or the board is gone
int host_take();       // -1 when nothing is waiting

}  // namespace sim::board

#endif
