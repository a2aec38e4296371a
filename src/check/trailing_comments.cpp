/*
 * Scans .ter text line by line for key values that hold a ';' or '#' comment, tracking the current
 * [section] and a line count from 1. Each find is returned with the value as read and the part
 * before the comment.
 */
#include "check/trailing_comments.h"

namespace dunecast {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Where a comment starts in the value, or npos.
size_t CommentStart(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    // A mark glued to text, as in "a;b", is not a comment; "a ;b" has one at index 2.
    if ((value[i] == ';' || value[i] == '#') && (i == 0 || IsBlank(value[i - 1]))) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<TrailingComment> FindTrailingComments(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // A UTF-8 byte order mark is dropped, so the first line's bracket or key is seen.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<TrailingComment> found;
  std::string section;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Without ']', the rest of the line is the section name.
      section =
          std::string(Trim(line.substr(1, close == std::string_view::npos ? close : close - 1)));
      continue;
    }
    const size_t equals = line.find('=');
    // Keys before any section are not reported.
    if (equals == std::string_view::npos || section.empty()) continue;
    const std::string_view value = Trim(line.substr(equals + 1));
    // A quoted value is taken whole, comment marks included.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') continue;
    const size_t comment = CommentStart(value);
    if (comment == std::string_view::npos) continue;
    found.push_back({number, section, std::string(Trim(line.substr(0, equals))), std::string(value),
                     std::string(Trim(value.substr(0, comment)))});
  }
  return found;
}

}  // namespace dunecast
