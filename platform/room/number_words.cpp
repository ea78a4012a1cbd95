/*
 * Checks the spelling of a word character by character before the C library converts it, so
 * leading spaces, a plus sign, exponents and trailing junk are refused. The range is tested after
 * conversion, and the output is written only on success, so a failure leaves the caller's value
 * alone. Seconds pass through the decimal reader.
 */
#include "platform/room/number_words.h"

#include <cerrno>
#include <cstdlib>

namespace sim::scenario {
namespace {

constexpr std::size_t kQuotedAtMost = 40;

// Seconds as whole microseconds, rounded to the nearest, as the sim's clock
// rounds them (sim::seconds): the room touches no part of the sim.
constexpr std::int64_t seconds(double s) { return static_cast<std::int64_t>(s * 1e6 + (s >= 0 ? 0.5 : -0.5)); }

bool all_of(const std::string &text, std::size_t from, bool (*is)(char)) {
  // An empty tail fails, which is what refuses "", "-" and "5.".
  if (from >= text.size()) {
    return false;
  }
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!is(text[i])) {
      return false;
    }
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string quoted(const std::string &word) {
  if (word.size() <= kQuotedAtMost) {
    return "\"" + word + "\"";
  }
  return "\"" + word.substr(0, kQuotedAtMost) + "...\" (" + std::to_string(word.size()) + " characters)";
}

bool whole_number(const std::string &word, long min, long max, bool hex_too, long *out) {
  int base = 10;
  std::size_t digits_from = word.size() > 0 && word[0] == '-' ? 1 : 0;
  if (hex_too && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    digits_from = 2;
    if (!all_of(word, digits_from, is_hex_digit)) {
      return false;
    }
  } else if (!all_of(word, digits_from, is_digit)) {
    return false;
  }
  // On overflow strtol returns the nearest long, which could still lie within the range; only
  // errno tells, and it must be cleared first.
  errno = 0;
  const long value = std::strtol(word.c_str() + (base == 16 ? 2 : 0), nullptr, base);
  if (errno != 0 || value < min || value > max) {
    return false;
  }
  *out = value;
  return true;
}

bool decimal_number(const std::string &word, double min, double max, double *out) {
  const bool negative = !word.empty() && word[0] == '-';
  const std::string rest = negative ? word.substr(1) : word;
  const std::size_t point = rest.find('.');
  // Without a point this takes the whole of rest; with one, digits must stand before it, so ".5"
  // fails.
  if (!all_of(rest.substr(0, point), 0, is_digit)) {
    return false;
  }
  if (point != std::string::npos && !all_of(rest, point + 1, is_digit)) {
    return false;
  }
  const double value = std::strtod(word.c_str(), nullptr);
  // Put this way round, the test also refuses a NaN bound.
  if (!(value >= min && value <= max)) {
    return false;
  }
  *out = value;
  return true;
}

bool decimal_seconds(const std::string &word, double max_s, std::int64_t *out_us) {
  double value = 0;
  // The minus sign is refused here because "-0" would pass the range check.
  if (word.empty() || word[0] == '-' || !decimal_number(word, 0, max_s, &value)) {
    return false;
  }
  *out_us = seconds(value);
  return true;
}

}  // namespace sim::scenario
