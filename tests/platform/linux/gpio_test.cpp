// The GPIO calls of the Linux backend without a GPIO chip: the libgpiod calls
// it makes are substituted at the link (-Wl,--wrap, see CMakeLists.txt) by a
// small state-based fake of chips and lines that behaves as libgpiod 1.6
// does over the kernel's character device (the chip iterator opens every
// chip at once; a line requested by anyone is busy; a request or
// reconfiguration that fails changes nothing).
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include <gpiod.h>

#include "platform/linux/gpio_release.h"
#include "platform/wiring.h"

namespace {

constexpr int kBiasFlags = GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE |
                           GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN |
                           GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;

struct fake_line {
  unsigned int offset = 0;
  bool held_elsewhere = false;  // requested by another process
  bool requested = false;       // requested by us
  std::string consumer;
  int direction = 0;  // request type of the request held
  int flags = 0;
  int driven = 0;      // the output value
  int level = 0;       // the level on an input
  bool read_fails = false;
  int requests = 0;
  int reconfigurations = 0;
  int reads = 0;
};

struct fake_chip {
  std::string label;
  std::deque<fake_line> lines;
  bool open = false;
  int opens = 0;
  int closes = 0;
};

struct fake_gpio {
  std::deque<fake_chip> chips;  // in /dev order
  int iter_errno = 0;           // gpiod_chip_iter_new fails with this, when not 0
  bool kernel_has_bias = true;  // bias flags and line reconfiguration (Linux 5.5)
  bool iter_live = false;
  std::size_t iter_next = 0;
  int iter_news = 0;
  int misuses = 0;  // calls on a closed chip, a freed iterator, a line not ours
};

fake_gpio gpio;

fake_chip &add_chip(const std::string &label, unsigned int lines = 54) {
  fake_chip &c = gpio.chips.emplace_back();
  c.label = label;
  for (unsigned int i = 0; i < lines; ++i) {
    c.lines.emplace_back().offset = i;
  }
  return c;
}

fake_chip *chip_of(gpiod_chip *chip) { return reinterpret_cast<fake_chip *>(chip); }
fake_line *line_of(gpiod_line *line) { return reinterpret_cast<fake_line *>(line); }

fake_chip *owner_of(const fake_line *line) {
  for (fake_chip &c : gpio.chips) {
    for (const fake_line &l : c.lines) {
      if (&l == line) {
        return &c;
      }
    }
  }
  return nullptr;
}

bool usable(const fake_line *line) {
  const fake_chip *c = owner_of(line);
  if (c == nullptr || !c->open) {
    ++gpio.misuses;
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

gpiod_chip_iter *__wrap_gpiod_chip_iter_new(void) {
  ++gpio.iter_news;
  if (gpio.iter_errno != 0) {
    errno = gpio.iter_errno;
    return nullptr;
  }
  if (gpio.iter_live) {
    ++gpio.misuses;
  }
  for (fake_chip &c : gpio.chips) {
    c.open = true;
    ++c.opens;
  }
  gpio.iter_live = true;
  gpio.iter_next = 0;
  return reinterpret_cast<gpiod_chip_iter *>(&gpio);
}

gpiod_chip *__wrap_gpiod_chip_iter_next_noclose(gpiod_chip_iter *iter) {
  if (iter != reinterpret_cast<gpiod_chip_iter *>(&gpio) || !gpio.iter_live) {
    ++gpio.misuses;
    return nullptr;
  }
  if (gpio.iter_next >= gpio.chips.size()) {
    return nullptr;
  }
  return reinterpret_cast<gpiod_chip *>(&gpio.chips[gpio.iter_next++]);
}

void __wrap_gpiod_chip_close(gpiod_chip *chip) {
  fake_chip *c = chip_of(chip);
  if (!c->open) {
    ++gpio.misuses;
    return;
  }
  c->open = false;
  ++c->closes;
  for (fake_line &l : c->lines) {
    l.requested = false;
  }
}

// Closes the chips the iteration did not reach, as libgpiod 1.6 does.
void __wrap_gpiod_chip_iter_free_noclose(gpiod_chip_iter *iter) {
  if (iter != reinterpret_cast<gpiod_chip_iter *>(&gpio) || !gpio.iter_live) {
    ++gpio.misuses;
    return;
  }
  for (std::size_t i = gpio.iter_next; i < gpio.chips.size(); ++i) {
    __wrap_gpiod_chip_close(reinterpret_cast<gpiod_chip *>(&gpio.chips[i]));
  }
  gpio.iter_live = false;
}

const char *__wrap_gpiod_chip_label(gpiod_chip *chip) {
  fake_chip *c = chip_of(chip);
  if (!c->open) {
    ++gpio.misuses;
  }
  return c->label.c_str();
}

gpiod_line *__wrap_gpiod_chip_get_line(gpiod_chip *chip, unsigned int offset) {
  fake_chip *c = chip_of(chip);
  if (!c->open) {
    ++gpio.misuses;
    errno = EBADF;
    return nullptr;
  }
  if (offset >= c->lines.size()) {
    errno = EINVAL;
    return nullptr;
  }
  return reinterpret_cast<gpiod_line *>(&c->lines[offset]);
}

int __wrap_gpiod_line_request(gpiod_line *line, const gpiod_line_request_config *config,
                              int default_val) {
  fake_line *l = line_of(line);
  if (!usable(l)) {
    errno = EBADF;
    return -1;
  }
  ++l->requests;
  if (l->requested || l->held_elsewhere) {
    errno = EBUSY;
    return -1;
  }
  const int type = config->request_type;
  if (type != GPIOD_LINE_REQUEST_DIRECTION_INPUT && type != GPIOD_LINE_REQUEST_DIRECTION_OUTPUT &&
      type != GPIOD_LINE_REQUEST_DIRECTION_AS_IS) {
    errno = EINVAL;
    return -1;
  }
  if ((config->flags & kBiasFlags) != 0 && !gpio.kernel_has_bias) {
    errno = EINVAL;
    return -1;
  }
  l->requested = true;
  l->consumer = config->consumer != nullptr ? config->consumer : "";
  l->direction = type;
  l->flags = config->flags;
  l->driven = default_val != 0 ? 1 : 0;
  return 0;
}

int __wrap_gpiod_line_set_config(gpiod_line *line, int direction, int flags, int value) {
  fake_line *l = line_of(line);
  if (!usable(l)) {
    errno = EBADF;
    return -1;
  }
  ++l->reconfigurations;
  if (!l->requested) {
    errno = EPERM;
    return -1;
  }
  if (!gpio.kernel_has_bias) {
    errno = ENOTTY;  // no GPIOHANDLE_SET_CONFIG_IOCTL before Linux 5.5
    return -1;
  }
  if (direction != GPIOD_LINE_REQUEST_DIRECTION_INPUT &&
      direction != GPIOD_LINE_REQUEST_DIRECTION_OUTPUT &&
      direction != GPIOD_LINE_REQUEST_DIRECTION_AS_IS) {
    errno = EINVAL;
    return -1;
  }
  if (direction != GPIOD_LINE_REQUEST_DIRECTION_AS_IS) {
    l->direction = direction;
  }
  l->flags = flags;
  if (direction == GPIOD_LINE_REQUEST_DIRECTION_OUTPUT) {
    l->driven = value != 0 ? 1 : 0;
  }
  return 0;
}

int __wrap_gpiod_line_get_value(gpiod_line *line) {
  fake_line *l = line_of(line);
  if (!usable(l)) {
    errno = EBADF;
    return -1;
  }
  ++l->reads;
  if (!l->requested) {
    errno = EPERM;
    return -1;
  }
  if (l->read_fails) {
    errno = EIO;
    return -1;
  }
  return l->direction == GPIOD_LINE_REQUEST_DIRECTION_OUTPUT ? l->driven : l->level;
}

}  // extern "C"

namespace {

class LinuxGpio : public ::testing::Test {
 protected:
  void SetUp() override {
    linux_gpio_release();
    gpio = fake_gpio{};
  }
  void TearDown() override {
    linux_gpio_release();
    EXPECT_EQ(gpio.misuses, 0);
    EXPECT_FALSE(gpio.iter_live) << "the chip iterator was not freed";
    for (const fake_chip &c : gpio.chips) {
      EXPECT_FALSE(c.open) << c.label << " left open";
      EXPECT_EQ(c.opens, c.closes) << c.label;
    }
    gpio = fake_gpio{};
  }

  // A Pi 4 as its kernel shows it: the SoC's lines, then the firmware's.
  fake_chip &pi4() {
    fake_chip &soc = add_chip("pinctrl-bcm2711", 58);
    add_chip("raspberrypi-exp-gpio", 8);
    return soc;
  }

  static fake_line &line(fake_chip &c, int offset) { return c.lines[static_cast<std::size_t>(offset)]; }

  static int requests_of(const fake_chip &c) {
    int n = 0;
    for (const fake_line &l : c.lines) {
      n += l.requests + l.reconfigurations + l.reads;
    }
    return n;
  }
};

TEST_F(LinuxGpio, SetupTakesTheChipWithTheBroadcomLabelAmongOthers) {
  fake_chip &first = add_chip("gpio-mockup-A", 8);
  fake_chip &wanted = add_chip("pinctrl-bcm2711", 58);
  fake_chip &last = add_chip("raspberrypi-exp-gpio", 8);
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(gpio.iter_news, 1) << "the fake was not linked in place of libgpiod";
  EXPECT_FALSE(first.open);
  EXPECT_TRUE(wanted.open);
  EXPECT_FALSE(last.open);
  EXPECT_FALSE(gpio.iter_live);

  pinMode(18, 0);
  EXPECT_TRUE(line(wanted, 18).requested);
  EXPECT_EQ(requests_of(first) + requests_of(last), 0);
}

TEST_F(LinuxGpio, EachLabelOfThePisGpioChipIsAccepted) {
  for (const char *label : {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"}) {
    SetUp();
    fake_chip &c = add_chip(label);
    EXPECT_EQ(wiringPiSetupGpio(), 0) << label;
    EXPECT_TRUE(c.open) << label;
    TearDown();
  }
}

// A Pi 5 on a kernel before 6.6.45: the SoC's own chips come first and the
// header's lines are on RP1, gpiochip4.
TEST_F(LinuxGpio, OnAPi5TheRp1ChipIsTakenNotTheFirst) {
  add_chip("gpio-brcmstb@107d508500", 32);
  add_chip("gpio-brcmstb@107d508520", 4);
  add_chip("gpio-brcmstb@107d517c00", 17);
  add_chip("gpio-brcmstb@107d517c20", 6);
  fake_chip &rp1 = add_chip("pinctrl-rp1", 54);
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_TRUE(rp1.open);
  pinMode(26, 0);
  EXPECT_TRUE(line(rp1, 26).requested);
}

TEST_F(LinuxGpio, NoChipWithALabelOfThePiGivesMinusOneAndLeavesNothingOpen) {
  add_chip("gpio-mockup-A", 8);
  add_chip("pinctrl-bcm2712", 32);  // the Pi 5's SoC, not its header
  add_chip("raspberrypi-exp-gpio", 8);
  add_chip("pinctrl-bcm2835-extra", 8);
  add_chip("", 8);
  EXPECT_EQ(wiringPiSetupGpio(), -1);
  for (const fake_chip &c : gpio.chips) {
    EXPECT_FALSE(c.open) << c.label;
  }
}

TEST_F(LinuxGpio, NoChipAtAllGivesMinusOne) { EXPECT_EQ(wiringPiSetupGpio(), -1); }

TEST_F(LinuxGpio, ChipsThatCannotBeListedGiveMinusOne) {
  pi4();
  gpio.iter_errno = EACCES;
  EXPECT_EQ(wiringPiSetupGpio(), -1);
}

TEST_F(LinuxGpio, AFailedSetupMayBeTriedAgain) {
  EXPECT_EQ(wiringPiSetupGpio(), -1);
  pi4();
  EXPECT_EQ(wiringPiSetupGpio(), 0);
}

TEST_F(LinuxGpio, ASecondSetupKeepsTheChipAndThePins) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, 0);
  EXPECT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(gpio.iter_news, 1);
  EXPECT_TRUE(line(soc, 18).requested);
}

TEST_F(LinuxGpio, PinModeInputRequestsTheLineAtTheBroadcomOffset) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, 0);
  const fake_line &l = line(soc, 18);
  EXPECT_TRUE(l.requested);
  EXPECT_EQ(l.consumer, "robot");
  EXPECT_EQ(l.direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
  EXPECT_EQ(l.flags, 0);
  EXPECT_EQ(requests_of(soc), 1);
}

TEST_F(LinuxGpio, PullUpIsSetOnTheHeldInputWithoutLettingItGo) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(12, 0);
  pullUpDnControl(12, 2);
  const fake_line &l = line(soc, 12);
  EXPECT_TRUE(l.requested);
  EXPECT_EQ(l.requests, 1);
  EXPECT_EQ(l.reconfigurations, 1);
  EXPECT_EQ(l.direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
  EXPECT_EQ(l.flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
}

// What the presence module does at start, then what it reads.
TEST_F(LinuxGpio, ThePresenceInputsAreInputsWithPullUpAndReadTheirLevels) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  const int pins[] = {18, 12, 25, 26};
  for (int pin : pins) {
    pinMode(pin, 0);
  }
  for (int pin : pins) {
    pullUpDnControl(pin, 2);
  }
  for (int pin : pins) {
    const fake_line &l = line(soc, pin);
    EXPECT_TRUE(l.requested) << pin;
    EXPECT_EQ(l.direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT) << pin;
    EXPECT_EQ(l.flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP) << pin;
  }
  line(soc, 18).level = 1;
  line(soc, 25).level = 1;
  EXPECT_EQ(digitalRead(18), 1);
  EXPECT_EQ(digitalRead(12), 0);
  EXPECT_EQ(digitalRead(25), 1);
  EXPECT_EQ(digitalRead(26), 0);
  line(soc, 18).level = 0;
  EXPECT_EQ(digitalRead(18), 0);
  EXPECT_EQ(line(soc, 18).reads, 2);
}

TEST_F(LinuxGpio, EachPullSettingMapsToItsBiasFlag) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(5, 0);
  pullUpDnControl(5, 1);
  EXPECT_EQ(line(soc, 5).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN);
  pullUpDnControl(5, 0);
  EXPECT_EQ(line(soc, 5).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE);
  pullUpDnControl(5, 2);
  EXPECT_EQ(line(soc, 5).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
  const int changes = line(soc, 5).reconfigurations;
  pullUpDnControl(5, 2);  // no change, no call
  pullUpDnControl(5, 3);
  pullUpDnControl(5, -1);
  EXPECT_EQ(line(soc, 5).reconfigurations, changes);
  EXPECT_EQ(line(soc, 5).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
}

TEST_F(LinuxGpio, APullOnAPinNotSetUpRequestsItAsAnInputWithThatBias) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pullUpDnControl(26, 2);
  const fake_line &l = line(soc, 26);
  EXPECT_TRUE(l.requested);
  EXPECT_EQ(l.direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
  EXPECT_EQ(l.flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
  pinMode(26, 0);  // keeps the bias
  EXPECT_EQ(l.flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
  EXPECT_EQ(l.requests, 1);
  EXPECT_EQ(l.reconfigurations, 0);
}

TEST_F(LinuxGpio, OutputModeDrivesLowAndKeepsTheBias) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(17, 1);
  EXPECT_EQ(line(soc, 17).direction, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT);
  EXPECT_EQ(line(soc, 17).driven, 0);
  EXPECT_EQ(digitalRead(17), 0);

  pinMode(22, 0);
  pullUpDnControl(22, 2);
  pinMode(22, 1);
  EXPECT_EQ(line(soc, 22).direction, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT);
  EXPECT_EQ(line(soc, 22).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
  pinMode(22, 0);
  EXPECT_EQ(line(soc, 22).direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
  EXPECT_EQ(line(soc, 22).requests, 1);
}

TEST_F(LinuxGpio, OtherModesLeaveThePinAsItWas) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  for (int mode : {2, 3, 4, 5, 6, -1, 100}) {
    pinMode(13, mode);
  }
  EXPECT_EQ(requests_of(soc), 0);
  pinMode(13, 0);
  pinMode(13, 2);  // PWM: stays an input
  EXPECT_EQ(line(soc, 13).direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
}

TEST_F(LinuxGpio, ReadingAPinNotSetUpGivesZeroWithoutTouchingIt) {
  fake_chip &soc = pi4();
  line(soc, 18).level = 1;
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(digitalRead(18), 0);
  EXPECT_EQ(digitalRead(12), 0);
  EXPECT_EQ(requests_of(soc), 0);
}

TEST_F(LinuxGpio, CallsBeforeTheSetupDoNothingAndReadZero) {
  fake_chip &soc = pi4();
  line(soc, 18).level = 1;
  pinMode(18, 0);
  pullUpDnControl(18, 2);
  EXPECT_EQ(digitalRead(18), 0);
  EXPECT_EQ(gpio.iter_news, 0);
  EXPECT_EQ(requests_of(soc), 0);
}

TEST_F(LinuxGpio, PinsTheChipDoesNotHaveAreIgnored) {
  fake_chip &soc = pi4();  // 58 lines
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  for (int pin : {-1, -18, 58, 63, 64, 1000}) {
    pinMode(pin, 0);
    pullUpDnControl(pin, 2);
    EXPECT_EQ(digitalRead(pin), 0) << pin;
  }
  EXPECT_EQ(requests_of(soc), 0);
}

TEST_F(LinuxGpio, ALineHeldByAnotherProcessIsAFailedSetupNotACrash) {
  fake_chip &soc = pi4();
  line(soc, 25).held_elsewhere = true;
  line(soc, 25).level = 1;
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  for (int pin : {18, 12, 25, 26}) {
    pinMode(pin, 0);
  }
  for (int pin : {18, 12, 25, 26}) {
    pullUpDnControl(pin, 2);
  }
  EXPECT_FALSE(line(soc, 25).requested);
  EXPECT_EQ(line(soc, 25).requests, 2) << "pinMode, then the pull-up tried once more";
  EXPECT_EQ(digitalRead(25), 0);
  EXPECT_EQ(line(soc, 25).reads, 0);
  for (int pin : {18, 12, 26}) {
    EXPECT_TRUE(line(soc, pin).requested) << pin;
    EXPECT_EQ(line(soc, pin).flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP) << pin;
  }
  line(soc, 26).level = 1;
  EXPECT_EQ(digitalRead(26), 1);
}

TEST_F(LinuxGpio, WithoutKernelBiasSupportTheInputStaysAnInputWithoutBias) {
  fake_chip &soc = pi4();
  gpio.kernel_has_bias = false;
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, 0);
  pullUpDnControl(18, 2);
  const fake_line &l = line(soc, 18);
  EXPECT_TRUE(l.requested);
  EXPECT_EQ(l.direction, GPIOD_LINE_REQUEST_DIRECTION_INPUT);
  EXPECT_EQ(l.flags, 0);
  line(soc, 18).level = 1;
  EXPECT_EQ(digitalRead(18), 1);

  pullUpDnControl(19, 2);  // not set up: the request with bias is refused
  EXPECT_FALSE(line(soc, 19).requested);
  EXPECT_EQ(digitalRead(19), 0);
}

TEST_F(LinuxGpio, AFailedReadGivesZero) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, 0);
  line(soc, 18).level = 1;
  line(soc, 18).read_fails = true;
  EXPECT_EQ(digitalRead(18), 0);
  line(soc, 18).read_fails = false;
  EXPECT_EQ(digitalRead(18), 1);
}

TEST_F(LinuxGpio, ReleasingClosesTheChipAndForgetsThePins) {
  fake_chip &soc = pi4();
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  pinMode(18, 0);
  linux_gpio_release();
  EXPECT_FALSE(soc.open);
  EXPECT_FALSE(line(soc, 18).requested);
  line(soc, 18).level = 1;
  EXPECT_EQ(digitalRead(18), 0);
  ASSERT_EQ(wiringPiSetupGpio(), 0);
  EXPECT_EQ(gpio.iter_news, 2);
  EXPECT_EQ(digitalRead(18), 0);
}

}  // namespace
