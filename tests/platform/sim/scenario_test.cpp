// The scenario file: what each kind of line schedules, and the message a
// refused line gets (its number, the field at fault and what was expected).
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "platform/sim/board.h"
#include "platform/sim/pins.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/room/map.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"
#include "tests/support/program_run.h"

namespace {

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    dir_ = make_scratch_dir("scenario");
  }
  std::string load(const std::string &text, bool *has_end = nullptr) {
    write_file(dir_ + "/s", text);
    return sim::load_scenario(dir_ + "/s", has_end);
  }
  std::string dir_;
};

struct refused_case {
  const char *name;
  std::string text;
  const char *message;  // what the message must hold after "<file>:"
};

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class ScenarioRefused : public Scenario, public ::testing::WithParamInterface<refused_case> {};

INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioRefused,
    ::testing::Values(
        refused_case{"ValueBeyondItsField", "0 channel 6 0 0 40000\n",
                     "1: channel: Z is \"40000\", expected channel C X Y Z: C is 6 or 7, X, Y, Z from -32768 to 32767"},
        refused_case{"ChannelNumber", "# c\n\n2 channel 9 1 2 3\n", "3: channel: C is \"9\", "},
        refused_case{"MissingField", "0 channel 6 0 0\n", "1: channel: Z is missing, "},
        refused_case{"WordTooMany", "0 channel 6 0 0 0 9\n", "1: channel: one word too many: \"9\", "},
        refused_case{"OctalLookingTime", "0x10 end\n", "1: the time is \"0x10\", expected seconds in decimal"},
        refused_case{"ExponentTime", "1e3 end\n", "1: the time is \"1e3\""},
        refused_case{"NegativeTime", "-1 end\n", "1: the time is \"-1\""},
        refused_case{"InfiniteTime", "inf end\n", "1: the time is \"inf\""},
        refused_case{"NothingAfterTheTime", "5\n", "1: nothing after the time"},
        refused_case{"SecondEnd", "1 end\n2 end\n", "2: a second end line (the first is line 1)"},
        refused_case{"UnknownKind", "0 bogus 1\n", "1: cannot read a \"bogus\" line: the kinds are end, channel,"},
        refused_case{"NoiseByteTooBig", "0 noise 0x80 256\n", "1: noise: B is \"256\", expected noise B..."},
        refused_case{"NoiseHexTooBig", "0 noise 0x100\n", "1: noise: B is \"0x100\""},
        refused_case{"NoiseNotHex", "0 noise 0xZZ\n", "1: noise: B is \"0xZZ\""},
        refused_case{"HexWhereOnlyDecimal", "0 batt 0x10\n", "1: batt: N is \"0x10\""},
        refused_case{"BatteryBeyondSixteenBits", "0 batt 40000\n", "1: batt: N is \"40000\""},
        refused_case{"CutBeyondAFrame", "0 cut 8\n", "1: cut: N is \"8\", expected cut N: N bytes from 0 to 7"},
        refused_case{"LatencyInHex", "0 latency 0x1\n", "1: latency: S is \"0x1\""},
        refused_case{"RangerAddressBeyondTheBus", "0 ranger 128 300\n", "1: ranger: R is \"128\""},
        refused_case{"RangerDistanceBeyondSixteenBits", "0 ranger f 65536\n", "1: ranger: CM is \"65536\""},
        refused_case{"RangerIdentification", "0 ranger f id 256\n", "1: ranger: N is \"256\""},
        refused_case{"RangerWithoutWhat", "0 ranger fl\n", "1: ranger: what the ranger does is missing"},
        refused_case{"PinBeyondTheChip", "0 pin 54 1\n", "1: pin: P is \"54\", expected pin P V: P from 0 to 53, V 0 or 1"},
        refused_case{"PinLevel", "0 pin 18 2\n", "1: pin: V is \"2\""},
        refused_case{"BoardState", "0 board asleep\n", "1: board: the state is \"asleep\", expected board silent|"},
        refused_case{"GpioState", "0 gpio gone\n", "1: gpio: the state is \"gone\""}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return std::string(info.param.name); });

TEST_P(ScenarioRefused, NamesTheLineTheFieldAndWhatWasExpected) {
  const std::string message = load(GetParam().text);
  EXPECT_EQ(message.find(dir_ + "/s:" + GetParam().message), 0u) << message;
}

TEST_F(Scenario, AHugeBadWordIsQuotedOnlyInPart) {
  const std::string message = load("0 channel 6 0 0 " + std::string(60000, '7') + "\n");
  EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
  EXPECT_NE(message.find("(60000 characters)"), std::string::npos);
}

// A line longer than any scenario's, or a file with no line ends, is
// refused at that line without being read whole; a file that is no regular
// file is refused before it is read (a FIFO blocked, /dev/zero grew to 1 GB).
TEST_F(Scenario, AnOverlongLineOrAFileThatIsNoRegularFileIsRefused) {
  EXPECT_EQ(load("0 end\n0 channel 6 0 0 " + std::string(70000, '7') + "\n"),
            dir_ + "/s:2: the line is longer than 65536 characters");
  EXPECT_EQ(load(std::string(5000000, ' ')), dir_ + "/s:1: the line is longer than 65536 characters");
  EXPECT_EQ(sim::load_scenario("/dev/zero"), "the scenario file /dev/zero is not a regular file");
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(sim::load_scenario(fifo), "the scenario file " + fifo + " is not a regular file");
}

TEST_F(Scenario, NumbersAreDecimalWithLeadingZeros) {
  ASSERT_EQ(load("0 pin 010 1\n0 pin 08 1\n0.5 channel 6 -32768 007 32767\n"), "");
  sim::sleep_for_us(sim::seconds(0.5));
  EXPECT_EQ(wiringPiSetupGpio(), 0);
  for (const int pin : {10, 8, 7}) {
    pinMode(pin, 0);  // as on the robot, only an input set up reads its level
  }
  EXPECT_EQ(digitalRead(10), 1);
  EXPECT_EQ(digitalRead(8), 1);
  EXPECT_EQ(digitalRead(7), 0);
}

TEST_F(Scenario, NoiseBytesInDecimalOrHexGoOnTheLine) {
  ASSERT_EQ(load("0 noise 0x80 128 0x7f 010\n"), "");
  const int fd = serialOpen(sim::board::kDevice, 115200);
  sim::sleep_for_us(0);
  ASSERT_EQ(serialDataAvail(fd), 4);
  EXPECT_EQ(serialGetchar(fd), 0x80);
  EXPECT_EQ(serialGetchar(fd), 128);
  EXPECT_EQ(serialGetchar(fd), 0x7f);
  EXPECT_EQ(serialGetchar(fd), 10);
}

TEST_F(Scenario, RangerByAddressInHexOrDecimal) {
  ASSERT_EQ(load("0 ranger 0x70 300\n0 ranger 113 absent\n"), "");
  sim::sleep_for_us(0);
  const int front = wiringPiI2CSetup(0x70);
  const int back = wiringPiI2CSetup(0x71);
  EXPECT_EQ(wiringPiI2CWriteReg8(front, 0, 0x51), 0);
  EXPECT_EQ(wiringPiI2CWriteReg8(back, 0, 0x51), -1);
  sim::sleep_for_us(sim::seconds(0.05));
  EXPECT_EQ(wiringPiI2CReadReg8(front, 2) * 256 + wiringPiI2CReadReg8(front, 3), 300);
}

TEST_F(Scenario, TellsWhetherItHasAnEnd) {
  bool has_end = true;
  ASSERT_EQ(load("", &has_end), "");
  EXPECT_FALSE(has_end);
  ASSERT_EQ(load("# nothing but a comment\n3 channel 7 1 1 1\n", &has_end), "");
  EXPECT_FALSE(has_end);
  sim::reset();
  ASSERT_EQ(load("7.25 end\n", &has_end), "");
  EXPECT_TRUE(has_end);
}

TEST_F(Scenario, ADirectoryOrAMissingFileIsRefused) {
  EXPECT_EQ(sim::load_scenario(dir_), "the scenario file " + dir_ + " is a directory");
  EXPECT_EQ(sim::load_scenario(dir_ + "/none"), "cannot open scenario file " + dir_ + "/none");
}

}  // namespace

namespace {

const std::string kRoom = std::string(ROBOT_ROOMS) + "/room4x4.yaml";

bool reads_maps() {
  sim::world::occupancy_map m;
  return sim::world::load_map(kRoom, &m).find("reads no maps") == std::string::npos;
}

struct room_case {
  const char *name;
  std::string text;
  const char *message;  // what the message must hold after "<file>:"
};

void PrintTo(const room_case &c, std::ostream *os) { *os << c.name; }

class ScenarioRoomRefused : public Scenario, public ::testing::WithParamInterface<room_case> {};

INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioRoomRefused,
    ::testing::Values(
        room_case{"MapThatCannotBeRead", "0 map nowhere.yaml\n", "1: map: "},
        room_case{"StartInAWall", "0 map " + kRoom + "\n0 start 10 10 0\n",
                  "2: start: the start pose (10.0, 10.0) puts the robot's disc (radius 15.0 cm) into a wall"},
        room_case{"AStartOffTheMap", "0 map " + kRoom + "\n0 start 900 -50 0\n",
                  "2: start: the start pose (900.0, -50.0) is off the map (84 x 84 cells of 5.0 cm)"},
        room_case{"StartInAWallForABiggerRobot", "0 map " + kRoom + "\n0 radius 40\n0 start 30 200 0\n",
                  "3: start: the start pose (30.0, 200.0) puts the robot's disc (radius 40.0 cm) into a wall"},
        room_case{"AStartWithoutAMap", "0 start 100 100 0\n", "1: a room needs a map line"},
        room_case{"AMapWithoutAStart", "0 map " + kRoom + "\n", "1: a room needs a start line"},
        room_case{"ARoomLineLaterThanTheStart", "0 map " + kRoom + "\n0 start 200 200 0\n5 box 1 1 10 10\n",
                  "3: box: the time is not 0"},
        room_case{"ASecondMap", "0 map " + kRoom + "\n0 map " + kRoom + "\n", "2: map: a second map (the first is on line 1)"},
        room_case{"ARadiusTooSmall", "0 map " + kRoom + "\n0 radius 2\n", "2: radius: R is \"2\""},
        room_case{"AHeadingBeyondATurn", "0 map " + kRoom + "\n0 start 200 200 400\n", "2: start: H is \"400\""},
        room_case{"APersonWhoHasNotAppeared", "0 map " + kRoom + "\n0 start 200 200 0\n3 person ghost walk 1 1 50\n",
                  "3: person: ghost has not appeared yet"},
        room_case{"APersonGoingBackInTime",
                  "0 map " + kRoom + "\n0 start 200 200 0\n5 person p appear 1 1\n3 person p leave\n",
                  "4: person: the time is before p's line before it"},
        room_case{"AWalkWithoutASpeed", "0 map " + kRoom + "\n0 start 200 200 0\n1 person p appear 1 1\n2 person p walk 5 5\n",
                  "4: person: S is missing"},
        room_case{"ASecondStart", "0 map " + kRoom + "\n0 start 200 200 0\n0 start 100 100 0\n",
                  "3: start: a second start (the first is on line 2)"},
        room_case{"AWalkAfterALeave",
                  "0 map " + kRoom + "\n0 start 200 200 0\n1 person p appear 1 1\n2 person p leave\n3 person p walk 5 5 50\n",
                  "5: person: p has left (line 4) and not appeared again"},
        room_case{"AStartFarOutside", "0 map " + kRoom + "\n0 start 99999999 200 0\n",
                  "2: start: X is \"99999999\", expected start X Y H: the robot's pose, X, Y in cm from -1000000 to "
                  "1000000"},
        room_case{"ABoxFarOutside", "0 map " + kRoom + "\n0 box 0 0 2000000 10\n",
                  "2: box: W is \"2000000\", expected box X Y W H: a box's lower-left corner and its size, cm, X, Y "
                  "from -1000000 to 1000000, W, H from 1 to 1000000"}),
    [](const ::testing::TestParamInfo<room_case> &info) { return std::string(info.param.name); });

TEST_P(ScenarioRoomRefused, NamesTheLineAndWhatIsWrong) {
  if (!reads_maps()) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  const std::string message = load(GetParam().text);
  EXPECT_EQ(message.find(dir_ + "/s:" + GetParam().message), 0u) << message;
}

// A map that cannot be read: its own message, which says what the map
// file expects, with nothing of the map line's after it.
TEST_F(Scenario, AMapsMessageIsTheMapsOwn) {
  if (!reads_maps()) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  EXPECT_EQ(load("0 map nowhere.yaml\n"),
            dir_ + "/s:1: map: " + dir_ + "/nowhere.yaml: cannot be read (No such file or directory)");
}

TEST_F(Scenario, AWalkAfterAppearingAgainIsTaken) {
  if (!reads_maps()) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  EXPECT_EQ(load("0 map " + kRoom + "\n0 start 200 200 0\n1 person p appear 1 1\n2 person p leave\n"
                 "3 person p appear 5 5\n4 person p walk 9 9 50\n"),
            "");
}

TEST_F(Scenario, ARoomSetsUpTheWorldWithItsBoxesAndPeople) {
  if (!reads_maps()) {
    GTEST_SKIP() << "this build of the sim reads no maps";
  }
  ASSERT_EQ(load("0 map " + kRoom + "\n0 radius 20\n0 start 200 330 -90\n0 box 180 200 40 40\n"
                 "2 person p appear 100 100\n3 person p walk 300 100 50\n9 person p leave\n"),
            "");
  EXPECT_TRUE(sim::world::active());
  const sim::world::pose at = sim::world::robot_pose();
  EXPECT_EQ(at.x_cm, 200);
  EXPECT_EQ(at.heading_deg, -90);
  EXPECT_TRUE(sim::world::person_is_known("p"));
  EXPECT_EQ(sim::world::log().radius_cm, 20);
  // The box: the front ranger, 20 cm below the centre, meets it 70 cm on.
  EXPECT_EQ(sim::world::ranger_reading(sim::rangers::kFront), 70);
}

}  // namespace
