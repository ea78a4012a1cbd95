#include "platform/sim/pins.h"

#include <map>

#include "platform/sim/start.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"

namespace sim::pins {
namespace {

constexpr int kModeInput = 0;
constexpr int kModeOutput = 1;
constexpr int kPudOff = 0;
constexpr int kPudUp = 2;

struct chip {
  bool present = true;
  bool started = false;
  std::map<int, int> levels;
  std::map<int, int> modes;  // the pins set up, by their direction
  std::map<int, int> pulls;
  int reads = 0;
  std::vector<std::string> calls;
};

chip c;

int value_or(const std::map<int, int> &m, int pin, int otherwise) {
  const auto it = m.find(pin);
  return it == m.end() ? otherwise : it->second;
}

// A line of the chip, once the chip was found: only then do the calls act.
bool usable(int pin) { return c.started && pin >= 0 && pin < kLines; }

}  // namespace

void reset() { c = chip{}; }
void set_chip_present(bool present) { c.present = present; }
void set_level(int pin, int level) { c.levels[pin] = level != 0 ? 1 : 0; }
bool started() { return c.started; }
int mode(int pin) { return value_or(c.modes, pin, -1); }
int pull(int pin) { return value_or(c.pulls, pin, -1); }
int reads() { return c.reads; }
const std::vector<std::string> &calls() { return c.calls; }

}  // namespace sim::pins

extern "C" {

int wiringPiSetupGpio(void) {
  using namespace sim::pins;
  sim::detail::ensure_started();
  c.calls.push_back("setup");
  if (!c.started) {
    c.started = c.present;  // a chip found stays found, as on the robot
  }
  return c.started ? 0 : -1;
}

void pinMode(int pin, int mode) {
  using namespace sim::pins;
  sim::detail::ensure_started();
  c.calls.push_back("mode " + std::to_string(pin) + " " + std::to_string(mode));
  if (usable(pin) && (mode == kModeInput || mode == kModeOutput)) {
    c.modes[pin] = mode;
  }
}

void pullUpDnControl(int pin, int pud) {
  using namespace sim::pins;
  sim::detail::ensure_started();
  c.calls.push_back("pull " + std::to_string(pin) + " " + std::to_string(pud));
  if (!usable(pin) || pud < kPudOff || pud > kPudUp) {
    return;
  }
  c.pulls[pin] = pud;
  c.modes.emplace(pin, kModeInput);  // a pin not set up yet becomes an input
}

int digitalRead(int pin) {
  using namespace sim::pins;
  sim::detail::ensure_started();
  ++c.reads;
  if (!usable(pin) || value_or(c.modes, pin, -1) != kModeInput) {
    return 0;  // not set up, or an output driven low
  }
  // A level set by a scenario or a test wins; else a presence input in a
  // room reads what its sensor sees there.
  if (c.levels.count(pin) == 0 && sim::world::active() && sim::world::is_presence_pin(pin)) {
    return sim::world::presence_level(pin);
  }
  return value_or(c.levels, pin, 0);
}

}  // extern "C"
