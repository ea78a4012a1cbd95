// The simulated GPIO: the chip with the Broadcom lines and the levels on them.
#ifndef ROBOT_PLATFORM_SIM_PINS_H
#define ROBOT_PLATFORM_SIM_PINS_H

#include <string>
#include <vector>

namespace sim::pins {

// Defaults: the chip is there, every line reads 0, nothing is set up.
void reset();

void set_chip_present(bool present);  // false: wiringPiSetupGpio fails
void set_level(int pin, int level);

// What the code did with the pins.
bool started();
int mode(int pin);  // -1 until pinMode
int pull(int pin);  // -1 until pullUpDnControl
int reads();        // every digitalRead so far
// Set-up calls in order: "setup", "mode PIN MODE", "pull PIN PUD".
const std::vector<std::string> &calls();

}  // namespace sim::pins

#endif
