#include "link/arduino.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/board.h"
#include "platform/wiring.h"
#include "platform/sim/sim.h"
#include "tests/support/console_capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct worked_frame {
  arduino_packet packet;
  arduino_payload payload;
  arduino_frame frame;
};

const worked_frame kWorkedFrames[] = {
    {{0, 0, 0}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {{7, 0, 0}, {0x00, 0x07, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00}},
    {{3, 5, -10}, {0x00, 0x03, 0x00, 0x05, 0xFF, 0xF6}, {0x80, 0x00, 0x60, 0x00, 0x2F, 0x7F, 0x6C}},
    {{-1, -1, -1}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7E}},
};

void expect_packet(const arduino_packet &p, int cmd, int val1, int val2) {
  EXPECT_EQ(p.cmd, cmd);
  EXPECT_EQ(p.val1, val1);
  EXPECT_EQ(p.val2, val2);
}

TEST(ArduinoCodec, WorkedFramesEncodeAndDecodeBothSteps) {
  for (const auto &w : kWorkedFrames) {
    EXPECT_EQ(arduino_encode2(w.packet), w.payload);
    EXPECT_EQ(arduino_encode1(w.payload), w.frame);
    EXPECT_EQ(arduino_decode1(w.frame), w.payload);
    const arduino_packet back = arduino_decode2(w.payload);
    expect_packet(back, w.packet.cmd, w.packet.val1, w.packet.val2);
  }
}

TEST(ArduinoCodec, DecodingIgnoresTopBitsAndTheLastBit) {
  expect_packet(arduino_decode2(arduino_decode1({0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01})), 7, 0, 0);
  expect_packet(arduino_decode2(arduino_decode1({0x80, 0x81, 0xE0, 0x80, 0x80, 0x80, 0x81})), 7, 0, 0);
}

TEST(ArduinoCodec, EveryValueOfEachFieldSurvivesTheRoundTrip) {
  for (int v = -32768; v <= 32767; ++v) {
    const auto x = static_cast<std::int16_t>(v);
    const auto y = static_cast<std::int16_t>(~v);
    const arduino_packet in{x, y, x};
    const arduino_frame frame = arduino_encode1(arduino_encode2(in));
    ASSERT_EQ(frame[0] & 0x80, 0x80);
    for (std::size_t i = 1; i < frame.size(); ++i) {
      ASSERT_EQ(frame[i] & 0x80, 0) << "byte " << i << " of " << v;
    }
    ASSERT_EQ(frame[6] & 0x01, 0);
    const arduino_packet out = arduino_decode2(arduino_decode1(frame));
    ASSERT_EQ(out.cmd, in.cmd);
    ASSERT_EQ(out.val1, in.val1);
    ASSERT_EQ(out.val2, in.val2);
  }
}

class ArduinoLink : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    sim::board::set_answering(false);  // only the bytes a test puts on the line arrive
  }
  void open_link() {
    console_capture console;
    ASSERT_EQ(arduino_open(), 0);
  }
};

TEST_F(ArduinoLink, OpenDropsWhatIsWaitingBeforeItSaysSo) {
  sim::board::send_raw({0x12, 0x80, 0x34});
  console_capture console;
  ASSERT_EQ(arduino_open(), 0);
  EXPECT_EQ(console.text(), "Arduino opened\n");
  EXPECT_EQ(serialDataAvail(sim::board::kDescriptor), 0);
}

TEST_F(ArduinoLink, FailedOpenSaysSoAndGivesMinusOne) {
  sim::board::set_connected(false);
  console_capture console;
  EXPECT_EQ(arduino_open(), -1);
  EXPECT_EQ(console.text(), "failed to open Arduino\n");
}

TEST_F(ArduinoLink, CloseClosesTheLinkAndSaysSo) {
  open_link();
  console_capture console;
  arduino_close();
  EXPECT_EQ(console.text(), "Arduino closed\n");
  EXPECT_FALSE(sim::board::is_open());
  arduino_frame f{};
  EXPECT_EQ(arduino_read(&f), -1);
}

TEST_F(ArduinoLink, SendPutsTheFrameOnTheLineByteZeroFirst) {
  open_link();
  arduino_send({3, 5, -10});
  EXPECT_EQ(sim::board::received_bytes(), (bytes{0x80, 0x00, 0x60, 0x00, 0x2F, 0x7F, 0x6C}));
}

struct read_case {
  const char *name;
  bytes waiting;
  int result;
  arduino_packet packet;  // when a frame is taken
  std::size_t left;       // bytes still waiting afterwards
};

void PrintTo(const read_case &c, std::ostream *os) { *os << c.name; }

class ArduinoRead : public ArduinoLink, public ::testing::WithParamInterface<read_case> {};

const bytes kFrame7 = {0x80, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00};

bytes concat(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Resynchronisation, ArduinoRead,
    ::testing::Values(
        read_case{"NothingWaiting", {}, -1, {}, 0},
        read_case{"SixBytesAreTakenNot", bytes(kFrame7.begin(), kFrame7.begin() + 6), -1, {}, 6},
        read_case{"SevenWithoutStartDropOne", {0x01, 0x01, 0x60, 0, 0, 0, 0}, -1, {}, 6},
        read_case{"ThreeStrayBytesThenAFrame", concat({0x05, 0x06, 0x07}, kFrame7), 0, {7, 0, 0}, 0},
        read_case{"TwoFramesTheSecondStays", concat(kFrame7, kFrame7), 0, {7, 0, 0}, 7},
        read_case{"NegativeValuesKeepTheirSign", {0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7E}, 0,
                  {-1, -1, -1}, 0},
        // A start byte inside a frame starts it anew: the bytes before it
        // were no frame.
        read_case{"NoiseWithTheTopBitJustAheadOfAFrame", concat({0x80}, kFrame7), 0, {7, 0, 0}, 0},
        read_case{"AReplyCutShortThenAWholeOne", concat({0x80, 0x01, 0x60}, kFrame7), 0, {7, 0, 0}, 0},
        read_case{"NoiseThenAStartByteThenAFrame", concat({0x12, 0x9A, 0x05}, kFrame7), 0, {7, 0, 0}, 0},
        read_case{"AStartByteInsideWithTooFewAfterIt", {0x80, 0x01, 0x02, 0x03, 0x85, 0x01, 0x02}, -1, {}, 2},
        read_case{"TheFrameAfterANewStartIsTakenWhole", concat({0x80, 0x01}, concat(kFrame7, {0x02})), 0,
                  {7, 0, 0}, 1}),
    [](const ::testing::TestParamInfo<read_case> &info) { return std::string(info.param.name); });

TEST_P(ArduinoRead, TakesAFrameOnlyWhenAWholeOneCanFollowTheStartByte) {
  const read_case &c = GetParam();
  open_link();
  sim::board::send_raw(c.waiting);
  arduino_packet packet{11, 22, 33};
  EXPECT_EQ(arduino_receive(&packet), c.result);
  if (c.result == 0) {
    expect_packet(packet, c.packet.cmd, c.packet.val1, c.packet.val2);
  } else {
    expect_packet(packet, 11, 22, 33);  // untouched
  }
  EXPECT_EQ(serialDataAvail(sim::board::kDescriptor), static_cast<int>(c.left));
}

TEST_F(ArduinoLink, AStartByteAheadOfEveryReplyNoLongerSpoilsTheQuery) {
  // The case that made alarm_bench raise a false over notice on every
  // reading: a stray 0x80 on the line just before each reply.
  open_link();
  sim::board::send_raw(concat({0x80}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x40}));  // 0, 0, 800
  arduino_packet packet{};
  ASSERT_EQ(arduino_receive(&packet), 0);
  expect_packet(packet, 0, 0, 800);
}

TEST_F(ArduinoLink, ClearDropsEverythingWaiting) {
  open_link();
  sim::board::send_raw(concat(kFrame7, {0x01, 0x02}));
  arduino_clear();
  EXPECT_EQ(serialDataAvail(sim::board::kDescriptor), 0);
}

TEST_F(ArduinoLink, AnUnpluggedBoardGivesNoFrameAndNoHang) {
  open_link();
  sim::board::send_raw(kFrame7);
  sim::board::set_connected(false);
  arduino_packet packet{1, 2, 3};
  arduino_clear();
  EXPECT_EQ(arduino_receive(&packet), -1);
  expect_packet(packet, 1, 2, 3);
}

}  // namespace
