#include "specifier/asc_grid_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "base/numbers.h"

namespace dunecast {

namespace {

// The fewest characters one entry can take ("a b c 1X 2Y 3": eight fields, a number may run
// straight into the word after it). A count the file cannot hold is refused before anything
// is allocated for it.
constexpr size_t kMinimumEntryLength = 13;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads the text as scanf reads a stream: words are runs of non-blank characters of any
// length, and a number is taken from the front of the next word, leaving the rest of that
// word to the next read.
class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : text_(text) {}

  bool NextWord(std::string_view* word) {
    SkipBlanks();
    if (position_ >= text_.size()) return false;
    const size_t start = position_;
    while (position_ < text_.size() && !IsBlank(text_[position_])) ++position_;
    *word = text_.substr(start, position_ - start);
    return true;
  }

  // Reads words up to and including one that equals |marker|.
  bool FindWord(std::string_view marker) {
    std::string_view word;
    while (NextWord(&word)) {
      if (word == marker) return true;
    }
    return false;
  }

  // A decimal whole number that fits 32 bits.
  bool ReadInteger(int32_t* value) {
    const ParsedInteger parsed = ParseIntegerPrefix(text_.substr(position_));
    if (parsed.consumed == 0) return false;
    position_ += parsed.consumed;
    if (parsed.overflow || parsed.value < std::numeric_limits<int32_t>::min() ||
        parsed.value > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    *value = static_cast<int32_t>(parsed.value);
    return true;
  }

  // A decimal real, rounded once from its digits to a float.
  bool ReadFloat(float* value) {
    SkipBlanks();
    const std::string_view rest = text_.substr(position_);
    const ParsedReal parsed = ParseRealPrefix(rest);
    if (parsed.consumed == 0) return false;
    std::string_view number = rest.substr(0, parsed.consumed);
    if (number.front() == '+') number.remove_prefix(1);
    float result = 0.0f;
    const auto converted = std::from_chars(number.data(), number.data() + number.size(), result);
    if (converted.ec != std::errc()) result = static_cast<float>(parsed.value);
    *value = result;
    position_ += parsed.consumed;
    return true;
  }

  size_t Size() const { return text_.size(); }

 private:
  void SkipBlanks() {
    while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
  }

  std::string_view text_;
  size_t position_ = 0;
};

// One entry: three words, x, a word, y, a word, z.
bool ReadEntry(WordScanner& scanner, VertexRecord* vertex) {
  std::string_view skipped;
  return scanner.NextWord(&skipped) && scanner.NextWord(&skipped) && scanner.NextWord(&skipped) &&
         scanner.ReadFloat(&vertex->x) && scanner.NextWord(&skipped) &&
         scanner.ReadFloat(&vertex->y) && scanner.NextWord(&skipped) &&
         scanner.ReadFloat(&vertex->z);
}

void ForceEdges(const ElevationFileRecord& record, ElevationGrid& grid) {
  const uint32_t edges = record.ForceEdges;
  if (edges == 0) return;
  const int32_t last = grid.GridSide - 1;
  for (int32_t row = 0; row <= last; ++row) {
    for (int32_t column = 0; column <= last; ++column) {
      const bool forced = (row == 0 && (edges & kForceSouth) != 0) ||
                          (row == last && (edges & kForceNorth) != 0) ||
                          (column == 0 && (edges & kForceWest) != 0) ||
                          (column == last && (edges & kForceEast) != 0);
      if (forced) grid.Vertices[static_cast<size_t>(row * grid.GridSide + column)].z = record.Base;
    }
  }
}

}  // namespace

bool TestAscFile(std::string_view text) {
  return WordScanner(text).FindWord("Vertices:");
}

float SnapToTenths(float value) {
  const double half = value < 0.0f ? -0.05 : 0.05;
  return static_cast<float>(std::trunc((static_cast<double>(value) + half) * 10.0) * 0.1);
}

bool SampleBefore(const VertexRecord& a, const VertexRecord& b) {
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

Result<ElevationGrid> ReadAscGrid(std::string_view text, float elevation_at_edge,
                                  const ElevationFileRecord& record) {
  const char* path = record.Path.c_str();
  WordScanner scanner(text);
  if (!scanner.FindWord("Vertices:")) {
    return Failure("error attempting to find Vertices: in %s", path);
  }
  int32_t count = 0;
  // A grid needs two samples for its spacing.
  if (!scanner.ReadInteger(&count) || count < 2) {
    return Failure("error attempting to read numVertices in %s", path);
  }
  const auto side = static_cast<int32_t>(std::sqrt(static_cast<double>(count)));
  if (static_cast<int64_t>(side) * side != count) {
    return Failure("ASC grid is not square in %s", path);
  }
  ElevationGrid grid;
  grid.GridSide = side;
  bool allocated = count <= kMaxAscVertices &&
                   static_cast<size_t>(count) <= scanner.Size() / kMinimumEntryLength;
  if (allocated) {
    try {
      grid.Vertices.assign(static_cast<size_t>(count), VertexRecord());
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) return Failure("unable to allocate memory for %d vertices", count);
  if (!scanner.FindWord("list:")) return Failure("error attempting to find list: in %s", path);
  for (int32_t i = 0; i < count; ++i) {
    VertexRecord& vertex = grid.Vertices[static_cast<size_t>(i)];
    if (!ReadEntry(scanner, &vertex)) {
      return Failure("error attempting to read Vertex %d in %s", i, path);
    }
    vertex.x = SnapToTenths(vertex.x);
    vertex.y = SnapToTenths(vertex.y);
  }
  // Stable, so that samples at one position keep the order of the file on every platform.
  std::stable_sort(grid.Vertices.begin(), grid.Vertices.end(), SampleBefore);

  grid.GridSpacing = grid.Vertices[1].x - grid.Vertices[0].x;
  // Every later step divides by the spacing.
  if (!(grid.GridSpacing > 0.0f) || !std::isfinite(grid.GridSpacing)) {
    return Failure("invalid grid spacing in %s", path);
  }
  ForceEdges(record, grid);
  if (elevation_at_edge != -1.0f && elevation_at_edge != record.Base) {
    const float shift = elevation_at_edge - record.Base;
    for (VertexRecord& vertex : grid.Vertices) vertex.z += shift;
  }
  return grid;
}

}  // namespace dunecast
