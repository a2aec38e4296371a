#pragma once
// A small decoder of the block coder's packed streams for the tests, written apart from the
// product's reader so that each checks the other. It also hands back every code it read with
// the width it was read at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dunecast::testing {

struct PackedCode {
  uint32_t code;
  int width;
};

struct DecodedStream {
  std::vector<uint8_t> bytes;
  std::vector<PackedCode> codes;
};

// Null when the stream is malformed (a code that is not yet defined, a wrong length word,
// the end of the data before code 256).
inline std::optional<DecodedStream> DecodePackedStream(const uint8_t* data, size_t size) {
  if (size < 4) return std::nullopt;
  const uint32_t length = data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24;
  if (length != size) return std::nullopt;
  DecodedStream result;
  std::vector<std::string> entries;  // code 259 + k
  size_t bit = 32;
  int width = 9;
  std::string previous;
  bool have_previous = false;
  for (;;) {
    if (bit + width > size * 8) return std::nullopt;
    uint32_t code = 0;
    for (int k = 0; k < width; ++k, ++bit) {
      code = code << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    }
    result.codes.push_back({code, width});
    if (code == 256) break;
    if (code == 257) {
      ++width;
      continue;
    }
    if (code == 258) {
      entries.clear();
      width = 9;
      have_previous = false;
      continue;
    }
    std::string current;
    if (code < 256) {
      current.assign(1, static_cast<char>(code));
    } else if (code - 259 < entries.size()) {
      current = entries[code - 259];
    } else if (code - 259 == entries.size() && have_previous) {
      current = previous + previous[0];
    } else {
      return std::nullopt;
    }
    if (have_previous) entries.push_back(previous + current[0]);
    result.bytes.insert(result.bytes.end(), current.begin(), current.end());
    previous = current;
    have_previous = true;
  }
  // Only zero fill after the last code.
  if ((bit + 7) / 8 != size) return std::nullopt;
  return result;
}

}  // namespace dunecast::testing
