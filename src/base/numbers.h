#pragma once
// Locale-independent number parsing with the prefix rules that .ter and ASC files rely on:
// reading stops at the first character that cannot continue the number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dunecast {

struct ParsedReal {
  double value = 0.0;
  size_t consumed = 0;  // characters used, leading blanks included; 0 when no number
};

// Leading blanks, optional sign, digits with an optional fraction, optional exponent.
ParsedReal ParseRealPrefix(std::string_view text);

struct ParsedInteger {
  int64_t value = 0;    // saturated to the int64 range
  size_t consumed = 0;  // 0 when no digit was found
  bool overflow = false;
};

// Leading blanks, optional sign, decimal digits.
ParsedInteger ParseIntegerPrefix(std::string_view text);

// A whole number as the profile reader gives it: no digits gives 0, out of range saturates.
int32_t ProfileInteger(std::string_view text);

// A number as short as it can be written with six significant digits, whatever the locale.
std::string DecimalText(double value);

}  // namespace dunecast
