/*
 * Parses numbers from the start of a text without depending on the locale. Each parser skips
 * blanks, takes an optional sign itself and scans the digits by hand; std::from_chars or a hand
 * loop then turns them into a value. ProfileInteger clamps the integer parser's result to 32 bits,
 * and DecimalText writes a double back with std::to_chars.
 */
#include "base/numbers.h"

#include <charconv>
#include <limits>
#include <string>

namespace dunecast {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

ParsedReal ParseRealPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading '+'; the number's text
  // begins after it, and the value is negated at the end.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t number_start = i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // A lone sign or "." has no digits, so nothing is consumed even though characters were looked
  // at.
  if (digits == 0) return {};
  // An exponent counts only with at least one digit: in "2e" or "2e+" the 'e' is left unconsumed
  // and the number is 2.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + number_start, text.data() + i, value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow; strtod's answers are infinity or zero.
    std::string exponent_text(text.substr(number_start, i - number_start));
    // For example, "1e-400" gives 0 and "1e400" gives infinity.
    const bool tiny = exponent_text.find("e-") != std::string::npos ||
                      exponent_text.find("E-") != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  // The consumed count runs from the start of the text, blanks and sign included: "  -3.5x" gives
  // -3.5 and 6.
  return {negative ? -value : value, i};
}

ParsedInteger ParseIntegerPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  ParsedInteger parsed;
  const size_t digits_start = i;
  uint64_t magnitude = 0;
  // A negative number may reach 2^63, one more than the positive limit, so that the int64 minimum
  // parses exactly.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  while (i < text.size() && IsDigit(text[i])) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests whether magnitude * 10 + digit would pass the limit without computing it. Once past
    // the limit, the magnitude stays pinned there and the remaining digits are still consumed.
    if (magnitude > (limit - digit) / 10) {
      parsed.overflow = true;
      magnitude = limit;
    } else {
      magnitude = magnitude * 10 + digit;
    }
    ++i;
  }
  if (i == digits_start) return {};
  parsed.consumed = i;
  if (negative) {
    // 2^63 cannot be negated as an int64_t, so it maps straight to the minimum.
    parsed.value = magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(magnitude);
  } else {
    parsed.value = static_cast<int64_t>(magnitude);
  }
  return parsed;
}

int32_t ProfileInteger(std::string_view text) {
  const ParsedInteger parsed = ParseIntegerPrefix(text);
  if (parsed.consumed == 0) return 0;
  // For example, "3000000000" saturates to 2147483647, while "abc" has already returned 0.
  if (parsed.value > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (parsed.value < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(parsed.value);
}

std::string DecimalText(double value) {
  char text[32];
  // Six significant digits in general format: 0.1 gives "0.1" and 1234567 gives "1.23457e+06".
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
  return std::string(text, end);
}

}  // namespace dunecast
