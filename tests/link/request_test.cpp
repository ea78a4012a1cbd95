#include "link/request.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "link/arduino.h"
#include "platform/sim/board.h"
#include "platform/sim/sim.h"
#include "platform/wiring.h"
#include "tests/support/console_capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    console_capture quiet;
    ASSERT_EQ(arduino_open(), 0);
  }
  static bytes sent() { return sim::board::received_bytes(); }
};

struct command_case {
  const char *name;
  std::function<void()> call;
  bytes frame;  // exactly what goes on the line
};

void PrintTo(const command_case &c, std::ostream *os) { *os << c.name; }

class RequestCommand : public Request, public ::testing::WithParamInterface<command_case> {};

bytes frame_of(int cmd, int val1, int val2) {
  const arduino_frame f = arduino_encode1(arduino_encode2(
      {static_cast<std::int16_t>(cmd), static_cast<std::int16_t>(val1), static_cast<std::int16_t>(val2)}));
  return bytes(f.begin(), f.end());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RequestCommand,
    ::testing::Values(
        command_case{"Stop", [] { request_set_runmode(0, 0, 0); }, {0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}},
        command_case{"Rotate", [] { request_set_runmode(2, 60, 180); }, {0x80, 0x00, 0x60, 0x03, 0x60, 0x02, 0x68}},
        command_case{"StraightBack", [] { request_set_runmode(1, 30, -30); }, {0x80, 0x00, 0x40, 0x01, 0x77, 0x7F, 0x44}},
        command_case{"FourthMode", [] { request_set_runmode(3, 4, 5); }, frame_of(4, 4, 5)},
        command_case{"ModeSevenStops", [] { request_set_runmode(7, 11, -12); }, frame_of(1, 11, -12)},
        command_case{"ModeMinusOneStops", [] { request_set_runmode(-1, 11, -12); }, frame_of(1, 11, -12)},
        command_case{"IoOn", [] { request_set_io(1); }, {0x80, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00}},
        command_case{"IoTwoIsOff", [] { request_set_io(2); }, frame_of(8, 0, 0)},
        command_case{"LedPassesItsValue", [] { request_set_led(2); }, frame_of(9, 2, 0)},
        command_case{"PatoOn", [] { request_set_pato(1); }, frame_of(13, 1, 0)},
        command_case{"PatoMinusOneIsOff", [] { request_set_pato(-1); }, frame_of(13, 0, 0)},
        command_case{"Shot", [] { request_set_shot(); }, frame_of(5, 0, 0)},
        command_case{"ArgumentsCutTo16Bits", [] { request_set_runmode(1, 65536 + 30, -65536 - 30); },
                     frame_of(2, 30, -30)}),
    [](const ::testing::TestParamInfo<command_case> &info) { return std::string(info.param.name); });

TEST_P(RequestCommand, SendsOneFrameAndWaitsForNothing) {
  sim::board::send_raw({0x01, 0x02});  // a command does not clear the line
  GetParam().call();
  EXPECT_EQ(sent(), GetParam().frame);
  EXPECT_EQ(sim::now_us(), 0);
  EXPECT_EQ(serialDataAvail(sim::board::kDescriptor), 2);
}

TEST_F(Request, QueryClearsSendsWaitsFiftyMillisecondsAndTakesOneReply) {
  sim::board::set_channel(7, 12, -3, 400);
  sim::board::send_raw(frame_of(1, 2, 3));  // a stale reply, dropped before the send
  sensor_data data{0, 0, 0};
  ASSERT_EQ(request_get_sensor(7, &data), 0);
  EXPECT_EQ(sent(), (bytes{0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(sim::now_us(), 50000);
  EXPECT_EQ(data.x, 12);
  EXPECT_EQ(data.y, -3);
  EXPECT_EQ(data.z, 400);
}

TEST_F(Request, QueryClearsBeforeItSendsSoAnInstantReplyIsKept) {
  // A board that answers at once: had the query sent before clearing, its
  // own reply would be dropped with the stale bytes.
  sim::board::set_latency_us(0);
  sim::board::set_channel(6, 1, 2, 3);
  sim::board::send_raw({0x05, 0x06});
  sensor_data data{0, 0, 0};
  ASSERT_EQ(request_get_sensor(6, &data), 0);
  EXPECT_EQ(data.z, 3);
  double batt = 0;
  sim::board::set_batt(812);
  ASSERT_EQ(request_get_batt(&batt), 0);
  EXPECT_DOUBLE_EQ(batt, 8.12);
}

TEST_F(Request, ReplyLaterThanFiftyMillisecondsIsMissedAndDroppedByTheNextQuery) {
  sim::board::set_channel(6, 1, 2, 3);
  sim::board::set_latency_us(60000);
  sensor_data data{7, 8, 9};
  EXPECT_EQ(request_get_sensor(6, &data), -1);
  EXPECT_EQ(data.x, 7);
  EXPECT_EQ(data.y, 8);
  EXPECT_EQ(data.z, 9);

  sim::sleep_for_us(20000);  // the late reply is now waiting
  ASSERT_EQ(serialDataAvail(sim::board::kDescriptor), 7);
  sim::board::set_latency_us(1000);
  sim::board::set_channel(6, 4, 5, 6);
  ASSERT_EQ(request_get_sensor(6, &data), 0);
  EXPECT_EQ(data.x, 4);
  EXPECT_EQ(data.z, 6);
}

TEST_F(Request, SilentBoardLeavesEveryOutputAsItWas) {
  sim::board::set_answering(false);
  int mode = 5, second = 6, third = 7, first = 8, other = 9;
  double batt = 1.5;
  sensor_data data{1, 2, 3};
  EXPECT_EQ(request_get_runmode(&mode, &second, &third), -1);
  EXPECT_EQ(request_get_dist(&first, &other), -1);
  EXPECT_EQ(request_get_batt(&batt), -1);
  EXPECT_EQ(request_get_sensor(7, &data), -1);
  EXPECT_EQ(mode, 5);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(third, 7);
  EXPECT_EQ(first, 8);
  EXPECT_EQ(other, 9);
  EXPECT_EQ(batt, 1.5);
  EXPECT_EQ(data.x, 1);
  EXPECT_EQ(data.y, 2);
  EXPECT_EQ(data.z, 3);
}

TEST_F(Request, PartialReplyIsNoReply) {
  sim::board::set_reply_cut(6);
  sensor_data data{1, 2, 3};
  EXPECT_EQ(request_get_sensor(7, &data), -1);
  EXPECT_EQ(data.x, 1);
}

TEST_F(Request, RunStateMapsTheBoardCodes) {
  // A board that answers with any code: its reply is put on the line 10 ms
  // into the query's wait.
  sim::board::set_answering(false);
  const struct { int board_code; int mode; } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {0, 0}, {-7, 0}};
  for (const auto &c : cases) {
    int mode = 99, second = 0, third = 0;
    const bytes reply = frame_of(c.board_code, 250, 0);
    sim::at_us(sim::now_us() + 10000, [reply] { sim::board::send_raw(reply); });
    ASSERT_EQ(request_get_runmode(&mode, &second, &third), 0);
    EXPECT_EQ(mode, c.mode) << "board code " << c.board_code;
    EXPECT_EQ(second, 250);
  }
}

TEST_F(Request, RunStateFollowsAMoveOnTheBoard) {
  request_set_runmode(2, 50, 90);  // 1.8 s on the simulated board
  int mode = 0, second = 0, third = 0;
  ASSERT_EQ(request_get_runmode(&mode, &second, &third), 0);
  EXPECT_EQ(mode, 2);
  sim::sleep_for_us(2000000);
  ASSERT_EQ(request_get_runmode(&mode, &second, &third), 0);
  EXPECT_EQ(mode, 0);
}

TEST_F(Request, BatteryAndDistance) {
  sim::board::set_batt(-5);
  sim::board::set_dist(120, -40);
  double batt = 0;
  int first = 0, second = 0;
  ASSERT_EQ(request_get_batt(&batt), 0);
  EXPECT_DOUBLE_EQ(batt, -0.05);
  sim::board::set_batt(750);
  ASSERT_EQ(request_get_batt(&batt), 0);
  EXPECT_DOUBLE_EQ(batt, 7.5);
  ASSERT_EQ(request_get_dist(&first, &second), 0);
  EXPECT_EQ(first, 120);
  EXPECT_EQ(second, -40);
}

TEST_F(Request, SensorChannelIsSentAsTheCode) {
  sensor_data data{};
  request_get_sensor(6, &data);
  ASSERT_EQ(sim::board::received().size(), 1u);
  EXPECT_EQ(sim::board::received()[0].cmd, 6);
}

}  // namespace
