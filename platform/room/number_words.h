// Reading the words of a scenario or map line: numbers in decimal (hexadecimal
// with 0x only where a field allows it), each checked against its field's
// range, and messages that quote a bad word only in part.
#ifndef ROBOT_PLATFORM_ROOM_NUMBER_WORDS_H
#define ROBOT_PLATFORM_ROOM_NUMBER_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim::scenario {

using words = std::vector<std::string>;

// A word as a message shows it: at most a few dozen characters, quoted.
std::string quoted(const std::string &word);

// A whole number in [min, max]: decimal digits with an optional minus sign,
// or with hex_too also 0x and hexadecimal digits. false for anything else.
bool whole_number(const std::string &word, long min, long max, bool hex_too, long *out);

// A number written in decimal with an optional sign and fraction ("-12",
// "40.5"), in [min, max].
bool decimal_number(const std::string &word, double min, double max, double *out);

// Seconds written in decimal ("2", "0.25"), from 0 to max_s, as microseconds.
bool decimal_seconds(const std::string &word, double max_s, std::int64_t *out_us);

}  // namespace sim::scenario

#endif
