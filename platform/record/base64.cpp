#include "platform/record/base64.h"

#include <array>

namespace robot_record {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

std::array<int, 256> decoding_table() {
  std::array<int, 256> table{};
  table.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  }
  return table;
}

}  // namespace

std::string base64_encode(const std::uint8_t *data, std::size_t size) {
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    const std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16 |
                                (left > 1 ? static_cast<std::uint32_t>(data[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<std::uint32_t>(data[i + 2]) : 0);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

bool base64_decode(const std::string &text, std::vector<std::uint8_t> *out) {
  static const std::array<int, 256> table = decoding_table();
  out->clear();
  if (text.size() % 4 != 0) {
    return false;
  }
  out->reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int padding = last ? (text[i + 3] == '=' ? 1 : 0) + (text[i + 2] == '=' ? 1 : 0) : 0;
    if (padding == 1 && text[i + 2] == '=') {
      out->clear();
      return false;  // "x=y=" and the like
    }
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int value = k >= 4 - static_cast<std::size_t>(padding) ? 0 : table[static_cast<std::uint8_t>(text[i + k])];
      if (value == kNotInAlphabet) {
        out->clear();
        return false;
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    out->push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) {
      out->push_back(static_cast<std::uint8_t>(group >> 8 & 0xFF));
    }
    if (padding < 1) {
      out->push_back(static_cast<std::uint8_t>(group & 0xFF));
    }
  }
  return true;
}

}  // namespace robot_record
