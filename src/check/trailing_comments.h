#pragma once
// Values that carry a comment after them ("TerrainType=PAGED   ; the terrain type"). A .ter
// file's comments stand on lines of their own: after a value, the comment becomes part of it.

#include <string>
#include <string_view>
#include <vector>

namespace dunecast {

struct TrailingComment {
  int line = 0;  // counted from 1
  std::string section;
  std::string key;
  std::string value;  // the whole value as the build reads it
  std::string meant;  // the value without the comment
};

// Every key line whose value holds ';' or '#' at its start or after a blank, read with the
// rules of the profile reader (blanks trimmed, a quoted value taken whole).
std::vector<TrailingComment> FindTrailingComments(std::string_view text);

}  // namespace dunecast
