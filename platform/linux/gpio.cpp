// GPIO calls of the seam on Linux: the kernel's GPIO character device through
// libgpiod 1.x (Debian's libgpiod-dev), Broadcom numbers as line offsets.
//
// - wiringPiSetupGpio opens the chip that carries the Broadcom GPIO lines,
//   found by its label, never by its number: "pinctrl-bcm2835" (Pi 1 to 3 and
//   Zero; Pi 4 on kernels before the BCM2711 label), "pinctrl-bcm2711" (Pi 4,
//   Pi 400, CM4), "pinctrl-rp1" (Pi 5, whose header lines are on RP1). The
//   first chip with one of these labels is taken; no chip gives -1. A second
//   call after a success gives 0 and changes nothing, as in wiringPi.
// - In the character device a line's direction and bias belong to its request
//   and last only while the request is held, so every pin that is set up stays
//   requested (consumer "robot") until the process ends.
// - pinMode: 0 input, 1 output (driven low: the seam has no digitalWrite).
//   Other modes (PWM, clock, ...) do nothing.
// - pullUpDnControl: 0 bias off, 1 pull-down, 2 pull-up; other values do
//   nothing. The bias of a held line is changed in place (gpiod_line_set_config,
//   direction kept), so the line is never let go; a pin not held yet is
//   requested as an input with that bias.
// - A failed step (no chip, a pin the chip does not have, a line that another
//   process holds, a kernel without bias support) leaves the pin as it was:
//   not set up, or set up without the new bias. Nothing is reported; the
//   backend prints nothing.
// - digitalRead gives 0 or 1; a pin not set up, a call before a successful
//   wiringPiSetupGpio and a failed read all give 0 (low: for the presence
//   inputs "nobody"), without touching the device.
//
// State is written only while pins are set up; digitalRead only reads it, so
// reads from two threads after the set-up are safe (each is one ioctl).
#include <cstring>

#include <gpiod.h>

#include "platform/linux/gpio_release.h"
#include "platform/wiring.h"

namespace {

constexpr const char *kConsumer = "robot";
constexpr const char *kLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
constexpr int kPins = 64;  // more than any of these chips has (54 or 58 lines)

constexpr int kModeInput = 0;
constexpr int kModeOutput = 1;
constexpr int kPudOff = 0;
constexpr int kPudDown = 1;
constexpr int kPudUp = 2;

struct pin_state {
  gpiod_line *line;  // the held request, or null when the pin is not set up
  int direction;     // GPIOD_LINE_REQUEST_DIRECTION_INPUT or _OUTPUT
  int flags;         // GPIOD_LINE_REQUEST_FLAG_BIAS_... of the request
};

gpiod_chip *chip = nullptr;
pin_state pins[kPins] = {};

bool is_gpio_label(const char *label) {
  if (label == nullptr) {
    return false;
  }
  for (const char *wanted : kLabels) {
    if (std::strcmp(label, wanted) == 0) {
      return true;
    }
  }
  return false;
}

pin_state *pin_of(int pin) {
  if (chip == nullptr || pin < 0 || pin >= kPins) {
    return nullptr;
  }
  return &pins[pin];
}

// Requests the pin's line, or changes the request it holds, to the direction
// and bias flags given. On failure the pin keeps what it had.
void configure(int pin, int direction, int flags) {
  pin_state *p = pin_of(pin);
  if (p == nullptr) {
    return;
  }
  if (p->line != nullptr) {
    if ((p->direction != direction || p->flags != flags) &&
        gpiod_line_set_config(p->line, direction, flags, 0) == 0) {
      p->direction = direction;
      p->flags = flags;
    }
    return;
  }
  gpiod_line *line = gpiod_chip_get_line(chip, static_cast<unsigned int>(pin));
  if (line == nullptr) {
    return;  // the chip has no such line
  }
  const gpiod_line_request_config config{kConsumer, direction, flags};
  if (gpiod_line_request(line, &config, 0) != 0) {
    return;  // held by another process (EBUSY), or the kernel refused the flags
  }
  *p = pin_state{line, direction, flags};
}

}  // namespace

void linux_gpio_release() {
  if (chip != nullptr) {
    gpiod_chip_close(chip);  // releases every line requested on it
    chip = nullptr;
  }
  for (pin_state &p : pins) {
    p = pin_state{};
  }
}

extern "C" {

int wiringPiSetupGpio(void) {
  if (chip != nullptr) {
    return 0;
  }
  // The iterator opens every chip at once; the ones looked at are ours to
  // close, the ones not reached are closed by freeing it without closing.
  gpiod_chip_iter *iter = gpiod_chip_iter_new();
  if (iter == nullptr) {
    return -1;
  }
  gpiod_chip *found = nullptr;
  while (gpiod_chip *candidate = gpiod_chip_iter_next_noclose(iter)) {
    if (is_gpio_label(gpiod_chip_label(candidate))) {
      found = candidate;
      break;
    }
    gpiod_chip_close(candidate);
  }
  gpiod_chip_iter_free_noclose(iter);
  if (found == nullptr) {
    return -1;
  }
  chip = found;
  return 0;
}

void pinMode(int pin, int mode) {
  const pin_state *p = pin_of(pin);
  if (p == nullptr) {
    return;
  }
  const int flags = p->line != nullptr ? p->flags : 0;
  if (mode == kModeInput) {
    configure(pin, GPIOD_LINE_REQUEST_DIRECTION_INPUT, flags);
  } else if (mode == kModeOutput) {
    configure(pin, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT, flags);
  }
}

void pullUpDnControl(int pin, int pud) {
  const pin_state *p = pin_of(pin);
  if (p == nullptr) {
    return;
  }
  int flags = 0;
  switch (pud) {
    case kPudOff: flags = GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE; break;
    case kPudDown: flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN; break;
    case kPudUp: flags = GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP; break;
    default: return;
  }
  const int direction = p->line != nullptr ? p->direction : GPIOD_LINE_REQUEST_DIRECTION_INPUT;
  configure(pin, direction, flags);
}

int digitalRead(int pin) {
  const pin_state *p = pin_of(pin);
  if (p == nullptr || p->line == nullptr) {
    return 0;
  }
  return gpiod_line_get_value(p->line) == 1 ? 1 : 0;
}

}  // extern "C"
