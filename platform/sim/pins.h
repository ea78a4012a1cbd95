// The simulated GPIO: the chip with the Broadcom lines and the levels on them.
//
// It keeps the seam's contract as the robot's backend does: before a
// successful wiringPiSetupGpio, and for a line the chip does not have,
// pinMode and pullUpDnControl do nothing and digitalRead gives 0. A pin is
// set up by pinMode (0 input, 1 output) or by pullUpDnControl (an input with
// that pull when it was not set up yet); one that is not reads 0, whatever
// level is on it, and so does an output (driven low: the seam has no
// digitalWrite).
#ifndef ROBOT_PLATFORM_SIM_PINS_H
#define ROBOT_PLATFORM_SIM_PINS_H

#include <string>
#include <vector>

namespace sim::pins {

// Lines 0 to 53, the Broadcom GPIO lines of the BCM2835 (and of the Pi 5's
// RP1).
constexpr int kLines = 54;

// Defaults: the chip is there, every line reads 0, nothing is set up.
void reset();

// false: wiringPiSetupGpio fails (once it has succeeded, the chip stays).
void set_chip_present(bool present);
// The level on a line, read by digitalRead once the pin is set up as an
// input (set before or after that).
void set_level(int pin, int level);

// What the code did with the pins.
bool started();
int mode(int pin);  // -1 while the pin is not set up, else 0 input, 1 output
int pull(int pin);  // -1 until a pullUpDnControl took effect
int reads();        // every digitalRead so far
// Set-up calls in order, those that did nothing too: "setup",
// "mode PIN MODE", "pull PIN PUD".
const std::vector<std::string> &calls();

}  // namespace sim::pins

#endif
