#include "specifier/asc_grid_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "base/allocation.h"
#include "base/numbers.h"
#include "specifier/specifier_refusals.h"

namespace dunecast {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The longest number read: a number that runs on further is not read (its entry, or the
// count, is refused). Numbers are far shorter in any real file.
constexpr size_t kLongestNumber = 64 * 1024;
// A file is read in pieces of this size, so that memory stays bounded whatever its size.
constexpr size_t kPieceSize = 1024 * 1024;
// Samples read between two looks at the job: a few milliseconds of parsing.
constexpr int32_t kEntriesPerCheck = 8192;
// Samples sorted at once before the merge passes, and merged between two looks at the job.
constexpr size_t kSortRun = size_t{1} << 15;

// Reads the text as scanf reads a stream: words are runs of non-blank characters of any
// length, and a number is taken from the front of the next word, leaving the rest of that
// word to the next read. The text is a string in memory or a file read piece by piece; a
// word is passed over without being held, so only a number needs to lie in memory whole.
class WordScanner {
 public:
  explicit WordScanner(std::string_view text) : window_(text), size_(text.size()) {}
  // A job asked to stop ends the file where it is read to.
  WordScanner(InputFile& file, const JobControl& job)
      : file_(&file),
        job_(&job),
        size_(file.Size()),
        at_end_(false),
        storage_(kPieceSize + kLongestNumber) {}

  // Passes over the next word. False at the end of the text.
  bool SkipWord() { return NextWordIs({}, false); }

  // Reads words up to and including one that equals |marker|.
  bool FindWord(std::string_view marker) {
    bool found = false;
    while (!found) {
      if (!NextWordIs(marker, true)) return false;
      found = last_word_matched_;
    }
    return true;
  }

  // A decimal whole number that fits 32 bits.
  bool ReadInteger(int32_t* value) {
    SkipBlanks();
    const std::string_view rest = NumberWindow();
    const ParsedInteger parsed = ParseIntegerPrefix(rest);
    if (parsed.consumed == 0 || !Holds(parsed.consumed, rest)) return false;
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
    const std::string_view rest = NumberWindow();
    const ParsedReal parsed = ParseRealPrefix(rest);
    if (parsed.consumed == 0 || !Holds(parsed.consumed, rest)) return false;
    std::string_view number = rest.substr(0, parsed.consumed);
    if (number.front() == '+') number.remove_prefix(1);
    float result = 0.0f;
    const auto converted = std::from_chars(number.data(), number.data() + number.size(), result);
    if (converted.ec != std::errc()) result = static_cast<float>(parsed.value);
    *value = result;
    position_ += parsed.consumed;
    return true;
  }

  // The size of the whole text or file.
  uint64_t Size() const { return size_; }
  // The characters read so far.
  uint64_t Consumed() const { return window_start_ + position_; }

 private:
  // Passes over blanks and the next word; with |compare|, notes whether it equals |marker|.
  bool NextWordIs(std::string_view marker, bool compare) {
    SkipBlanks();
    if (!More()) return false;
    size_t length = 0;
    bool matched = compare;
    while (More()) {
      const size_t start = position_;
      while (position_ < window_.size() && !IsBlank(window_[position_])) ++position_;
      if (matched) {
        const std::string_view piece = window_.substr(start, position_ - start);
        matched =
            length + piece.size() <= marker.size() && marker.substr(length, piece.size()) == piece;
      }
      length += position_ - start;
      if (position_ < window_.size()) break;  // a blank ends the word
    }
    last_word_matched_ = matched && length == marker.size();
    return true;
  }

  void SkipBlanks() {
    while (More()) {
      while (position_ < window_.size() && IsBlank(window_[position_])) ++position_;
      if (position_ < window_.size()) return;
    }
  }

  // True while unread text remains; reads the next piece of a file when the window is used.
  bool More() {
    if (position_ < window_.size()) return true;
    Refill(1);
    return position_ < window_.size();
  }

  // What remains of the window, at least kLongestNumber characters unless the text ends first.
  std::string_view NumberWindow() {
    if (window_.size() - position_ < kLongestNumber) Refill(kLongestNumber);
    return window_.substr(position_);
  }

  // Whether a number of |consumed| characters ended within what is held.
  bool Holds(size_t consumed, std::string_view rest) const {
    return at_end_ || consumed < rest.size();
  }

  // Keeps the unread rest of the window and reads until |wanted| characters are held or the
  // file ends.
  void Refill(size_t wanted) {
    if (at_end_) return;
    if (job_ != nullptr && job_->StopRequested()) {
      at_end_ = true;
      window_start_ += position_;
      window_ = {};
      position_ = 0;
      return;
    }
    window_start_ += position_;
    const size_t kept = window_.size() - position_;
    if (kept > 0) std::memmove(storage_.data(), window_.data() + position_, kept);
    size_t held = kept;
    while (held < wanted || held == kept) {
      const size_t got = file_->Read(storage_.data() + held, storage_.size() - held);
      if (got == 0) {
        at_end_ = true;
        break;
      }
      held += got;
      if (held >= wanted) break;
    }
    window_ = std::string_view(storage_.data(), held);
    position_ = 0;
  }

  InputFile* file_ = nullptr;
  const JobControl* job_ = nullptr;
  std::string_view window_;
  uint64_t window_start_ = 0;  // characters of the text before the window
  size_t position_ = 0;
  uint64_t size_ = 0;
  bool at_end_ = true;
  bool last_word_matched_ = false;
  std::vector<char> storage_;
};

// One entry: three words, x, a word, y, a word, z.
bool ReadEntry(WordScanner& scanner, VertexRecord* vertex) {
  return scanner.SkipWord() && scanner.SkipWord() && scanner.SkipWord() &&
         scanner.ReadFloat(&vertex->x) && scanner.SkipWord() && scanner.ReadFloat(&vertex->y) &&
         scanner.SkipWord() && scanner.ReadFloat(&vertex->z);
}

// Merges the sorted runs [left, middle) and [middle, end) of |from| into |to|, the left run
// first among equals. False when the job is asked to stop.
bool MergeRuns(const VertexRecord* from, size_t left, size_t middle, size_t end, VertexRecord* to,
               const JobControl& job) {
  size_t a = left, b = middle, out = left;
  while (a < middle && b < end) {
    if ((out & (kSortRun - 1)) == 0 && job.StopRequested()) return false;
    to[out++] = SampleBefore(from[b], from[a]) ? from[b++] : from[a++];
  }
  std::copy(from + a, from + middle, to + out);
  std::copy(from + b, from + end, to + out + (middle - a));
  return true;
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

bool TestAscFile(InputFile& file) {
  const JobControl never;
  WordScanner scanner(file, never);
  return scanner.FindWord("Vertices:");
}

std::optional<int32_t> ReadAscVertexCount(InputFile& file) {
  const JobControl never;
  WordScanner scanner(file, never);
  int32_t count = 0;
  if (!scanner.FindWord("Vertices:") || !scanner.ReadInteger(&count)) return std::nullopt;
  return count;
}

float SnapToTenths(float value) {
  const double half = value < 0.0f ? -0.05 : 0.05;
  return static_cast<float>(std::trunc((static_cast<double>(value) + half) * 10.0) * 0.1);
}

bool SampleBefore(const VertexRecord& a, const VertexRecord& b) {
  if (a.y != b.y) return a.y < b.y;
  return a.x < b.x;
}

bool SortSamples(std::vector<VertexRecord>& samples, const JobControl& job) {
  const size_t count = samples.size();
  for (size_t start = 0; start < count; start += kSortRun) {
    if (job.StopRequested()) return false;
    std::stable_sort(samples.begin() + static_cast<ptrdiff_t>(start),
                     samples.begin() + static_cast<ptrdiff_t>(std::min(count, start + kSortRun)),
                     SampleBefore);
  }
  if (count <= kSortRun) return true;
  std::vector<VertexRecord> other;
  try {
    other.resize(count);
  } catch (const std::bad_alloc&) {
    // Without room for the merge passes, in place at once.
    std::stable_sort(samples.begin(), samples.end(), SampleBefore);
    return true;
  }
  std::vector<VertexRecord>* from = &samples;
  std::vector<VertexRecord>* to = &other;
  for (size_t width = kSortRun; width < count; width *= 2) {
    for (size_t left = 0; left < count; left += 2 * width) {
      const size_t middle = std::min(count, left + width);
      const size_t end = std::min(count, left + 2 * width);
      if (!MergeRuns(from->data(), left, middle, end, to->data(), job)) return false;
    }
    std::swap(from, to);
  }
  if (from != &samples) samples.swap(*from);
  return true;
}

namespace {

Result<ElevationGrid> ReadGrid(WordScanner& scanner, float elevation_at_edge,
                               const ElevationFileRecord& record, const JobControl& job) {
  const char* path = record.Path.c_str();
  if (!scanner.FindWord("Vertices:")) {
    return Refusal(kAscVerticesMissing, path);
  }
  int32_t count = 0;
  // A grid needs two samples for its spacing.
  if (!scanner.ReadInteger(&count) || count < 2) {
    return Refusal(kAscCountUnreadable, path);
  }
  const auto side = static_cast<int32_t>(std::sqrt(static_cast<double>(count)));
  if (static_cast<int64_t>(side) * side != count) {
    return Refusal(kAscNotSquare, path);
  }
  ElevationGrid grid;
  grid.GridSide = side;
  bool allocated = count <= kMaxAscVertices &&
                   static_cast<uint64_t>(count) <= scanner.Size() / kSmallestAscEntry;
  if (allocated) {
    allocated = TryGrow([&] { grid.Vertices.assign(static_cast<size_t>(count), VertexRecord()); });
  }
  if (!allocated) return Refusal(kGridTooLarge, count);
  if (!scanner.FindWord("list:")) return Refusal(kAscListMissing, path);
  uint64_t counted = 0;  // characters the job has been advanced by
  for (int32_t i = 0; i < count; ++i) {
    if (i % kEntriesPerCheck == 0) {
      if (job.StopRequested()) return Failure("cancelled");
      job.Advance(scanner.Consumed() - counted);
      counted = scanner.Consumed();
    }
    VertexRecord& vertex = grid.Vertices[static_cast<size_t>(i)];
    if (!ReadEntry(scanner, &vertex)) {
      // A file given up half way ends early.
      if (job.StopRequested()) return Failure("cancelled");
      return Refusal(kAscVertexUnreadable, i, path);
    }
    vertex.x = SnapToTenths(vertex.x);
    vertex.y = SnapToTenths(vertex.y);
  }
  // Stable, so that samples at one position keep the order of the file on every platform.
  if (!SortSamples(grid.Vertices, job)) return Failure("cancelled");
  // What is left of the file after the last entry is never read.
  job.Advance(scanner.Size() - std::min(counted, scanner.Size()));

  grid.GridSpacing = grid.Vertices[1].x - grid.Vertices[0].x;
  // Every later step divides by the spacing.
  if (!(grid.GridSpacing > 0.0f) || !std::isfinite(grid.GridSpacing)) {
    return Refusal(kAscSpacingInvalid, path);
  }
  ForceEdges(record, grid);
  if (elevation_at_edge != -1.0f && elevation_at_edge != record.Base) {
    const float shift = elevation_at_edge - record.Base;
    for (VertexRecord& vertex : grid.Vertices) vertex.z += shift;
  }
  return grid;
}

}  // namespace

Result<ElevationGrid> ReadAscGrid(std::string_view text, float elevation_at_edge,
                                  const ElevationFileRecord& record, const JobControl& job) {
  WordScanner scanner(text);
  return ReadGrid(scanner, elevation_at_edge, record, job);
}

Result<ElevationGrid> ReadAscGrid(InputFile& file, float elevation_at_edge,
                                  const ElevationFileRecord& record, const JobControl& job) {
  WordScanner scanner(file, job);
  return ReadGrid(scanner, elevation_at_edge, record, job);
}

}  // namespace dunecast
