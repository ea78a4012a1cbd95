// The parts of record_to_mcap that read the robot's own conventions: the
// board's frames decoded as the link's codec encodes them, and the pose
// followed from the motion commands as the simulated room follows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/arduino.h"
#include "link/board_codes.h"
#include "platform/record/mcap/board_frames.h"
#include "platform/record/mcap/dead_reckoning.h"
#include "platform/sim/sim.h"
#include "platform/sim/world/world.h"
#include "tests/platform/room/room_fixture.h"
#include "tests/support/console_capture.h"

namespace {

TEST(BoardFrames, DecodeWhatTheLinksCodecEncodes) {
  for (const arduino_packet p : std::vector<arduino_packet>{
           {2, 30, 30}, {3, 60, -180}, {-1, -32768, 32767}, {32767, 0, -1}, {0, 0, 0}, {12, 780, 0}}) {
    const arduino_frame frame = arduino_encode1(arduino_encode2(p));
    const std::array<std::int16_t, 3> got = board_frames::decode(frame);
    EXPECT_EQ(got, (std::array<std::int16_t, 3>{p.cmd, p.val1, p.val2})) << p.cmd << " " << p.val1 << " " << p.val2;
  }
}

// As the link reads: bytes before a start byte are dropped, a start byte
// inside a frame starts it anew, a failed read loses the frame under way.
TEST(BoardFrames, AreTakenAsTheLinkTakesThem) {
  const arduino_frame a = arduino_encode1(arduino_encode2({10, 1, 2}));
  const arduino_frame b = arduino_encode1(arduino_encode2({11, -3, 4}));
  std::vector<std::uint8_t> line = {0x05, 0x7F};  // noise
  line.insert(line.end(), a.begin(), a.begin() + 4);  // a reply cut short
  line.insert(line.end(), b.begin(), b.end());
  board_frames::assembler taker;
  std::vector<std::array<std::int16_t, 3>> frames;
  for (const std::uint8_t byte : line) {
    if (const auto f = taker.take(byte)) {
      frames.push_back(*f);
    }
  }
  EXPECT_EQ(frames, (std::vector<std::array<std::int16_t, 3>>{{11, -3, 4}}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(taker.take(a[i]));
  }
  taker.drop();
  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_FALSE(taker.take(a[i]));
  }
}

const char *board_command_name(int cmd) { return board_frames::command_name(cmd); }

TEST(BoardFrames, NameTheBoardsCommands) {
  EXPECT_STREQ(board_command_name(board_command::kStraight), "straight");
  EXPECT_STREQ(board_command_name(board_command::kGetBatt), "get_batt");
  EXPECT_STREQ(board_command_name(99), "");
  EXPECT_TRUE(board_frames::is_query(board_command::kSensor6));
  EXPECT_FALSE(board_frames::is_query(board_command::kPato));
}

struct timed_command {
  double at_s;
  int cmd;
  int val1;
  int val2;
};

// A course of moves sent to the simulated board in a room far larger than
// the course, so that no wall stops the disc: the follower's pose is the
// room's at every tenth of a second.
TEST(DeadReckoning, FollowsTheMovesAsTheRoomDoes) {
  using namespace board_command;
  const std::vector<timed_command> course = {
      {0.5, kStraight, 30, 30},   {1.5, kRotate, 50, 90},    {2.2, kStop, 0, 0},         // a turn cut short
      {2.5, kStraight, 30, -45},  {4.5, kRotate, 60, -44},   {5.5, kStraight, 20, 100},
      {6.0, kStraight, 30, 30},   {7.5, kRotate, 0, 90},     {7.8, kStraight, 30, 0},    // a move cut by the next
      {8.0, kRotate, 45, 180},    {12.0, kFourthMode, 10, 10}, {12.1, kStraight, 40, 200}, {12.6, kLed, 1, 0}};
  const sim::world::pose start{1000, 1000, 30};
  sim::reset();
  sim::world::use_map(room_fixture::room(2000, 2000));
  ASSERT_EQ(sim::world::start(start), "");
  {
    console_capture quiet;
    ASSERT_EQ(arduino_open(), 0);
  }
  dead_reckoning::follower follower({start.x_cm, start.y_cm, start.heading_deg});
  std::size_t next = 0;
  for (std::int64_t t = 0; t <= 20000000; t += 100000) {
    sim::sleep_for_us(t - sim::now_us());
    for (; next < course.size() && sim::seconds(course[next].at_s) <= t; ++next) {
      const timed_command &c = course[next];
      arduino_send({static_cast<std::int16_t>(c.cmd), static_cast<std::int16_t>(c.val1),
                    static_cast<std::int16_t>(c.val2)});
      follower.command(sim::now_us(), c.cmd, c.val1, c.val2);
    }
    const sim::world::pose room = sim::world::robot_pose();
    const dead_reckoning::pose followed = follower.at(sim::now_us());
    EXPECT_NEAR(followed.x_cm, room.x_cm, 1e-6) << "at " << t << " us";
    EXPECT_NEAR(followed.y_cm, room.y_cm, 1e-6) << "at " << t << " us";
    EXPECT_NEAR(followed.heading_deg, room.heading_deg, 1e-6) << "at " << t << " us";
  }
  EXPECT_EQ(next, course.size());
  sim::reset();
}

}  // namespace
