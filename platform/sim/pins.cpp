#include "platform/sim/pins.h"

#include <map>

#include "platform/sim/start.h"
#include "platform/sim/world/world.h"
#include "platform/wiring.h"

namespace sim::pins {
namespace {

struct chip {
  bool present = true;
  bool started = false;
  std::map<int, int> levels;
  std::map<int, int> modes;
  std::map<int, int> pulls;
  int reads = 0;
  std::vector<std::string> calls;
};

chip c;

int value_or(const std::map<int, int> &m, int pin, int otherwise) {
  const auto it = m.find(pin);
  return it == m.end() ? otherwise : it->second;
}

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
  sim::detail::ensure_started();
  sim::pins::c.calls.push_back("setup");
  sim::pins::c.started = sim::pins::c.present;
  return sim::pins::c.present ? 0 : -1;
}

void pinMode(int pin, int mode) {
  sim::detail::ensure_started();
  sim::pins::c.calls.push_back("mode " + std::to_string(pin) + " " + std::to_string(mode));
  sim::pins::c.modes[pin] = mode;
}

void pullUpDnControl(int pin, int pud) {
  sim::detail::ensure_started();
  sim::pins::c.calls.push_back("pull " + std::to_string(pin) + " " + std::to_string(pud));
  sim::pins::c.pulls[pin] = pud;
}

int digitalRead(int pin) {
  sim::detail::ensure_started();
  ++sim::pins::c.reads;
  // A level set by a scenario or a test wins; else a presence input in a
  // room reads what its sensor sees there.
  if (sim::pins::c.levels.count(pin) == 0 && sim::world::active() && sim::world::is_presence_pin(pin)) {
    return sim::world::presence_level(pin);
  }
  return sim::pins::value_or(sim::pins::c.levels, pin, 0);
}

}  // extern "C"
