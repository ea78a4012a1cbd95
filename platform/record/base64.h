// Base64 (RFC 4648, with padding), for the bytes of a photograph carried in
// a record's JSON and in the JSON messages of an MCAP file.
#ifndef ROBOT_PLATFORM_RECORD_BASE64_H
#define ROBOT_PLATFORM_RECORD_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace robot_record {

std::string base64_encode(const std::uint8_t *data, std::size_t size);

// The bytes of a text in base64; false, with *out emptied, when the text is
// not base64 (a length that is not a multiple of 4, a character outside the
// alphabet, padding other than at the end).
bool base64_decode(const std::string &text, std::vector<std::uint8_t> *out);

}  // namespace robot_record

#endif
