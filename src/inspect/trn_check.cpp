/*
 * Checks a read .trn file against its layout rules and returns a list of violations, each a file
 * position with a message. Checker::Run works in a fixed order: header, palette, terrain words,
 * geometries, texture block, node tree and elevation ranges. Delta-code findings are appended at
 * the end. CheckGeometries fills summaries_, which CheckRanges reads. Through MarkUsers it also
 * sets used_ and last_user_, which the geometry checks read. If the file was read without its
 * geometries, they are decoded here in parallel pieces. A geometry that does not decode makes Run
 * fail instead of returning a list.
 */
#include "inspect/trn_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>
#include <memory>
#include <optional>

#include "base/format.h"
#include "format/delta_codes.h"
#include "format/scaled_elevation.h"
#include "format/trn_layout.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

// These are the starting minimum and maximum, so the first real value always replaces them.
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Like Add, but into a caller's list, so that the const per-geometry check can collect findings on
// a worker without touching violations_.
[[gnu::format(printf, 3, 4)]] void AddTo(std::vector<TrnViolation>& out, uint64_t position,
                                         const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  out.push_back({position, FormatV(format, args)});
  va_end(args);
}

// What the node checks need of a geometry once it has been decoded and let go.
struct GeometrySummary {
  uint16_t least = 0;  // raw elevations
  uint16_t greatest = 0;
  uint16_t largest_delta = 0;  // the decoded value of its largest delta code
};

// The finding carries its geometry number, so the findings of all workers can be put back in
// geometry order.
struct GeometryFinding {
  size_t geometry = 0;
  bool codes = false;  // a delta code check, reported after the node tree
  TrnViolation violation;
};

// This is the piece handed to one worker at a time, and also the span of file pages loaded and
// released together.
constexpr size_t kGeometriesPerPiece = 64;

class Checker {
 public:
  // When the file holds no decoded geometries, the count comes from their stored positions.
  Checker(const TrnFile& file, ThreadPool* pool)
      : file_(file),
        pool_(pool),
        count_(file.geometries.empty() ? file.geometry_positions.size() : file.geometries.size()) {}
  Result<std::vector<TrnViolation>> Run();

 private:
  [[gnu::format(printf, 3, 4)]] void Add(uint64_t position, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    violations_.push_back({position, FormatV(format, args)});
    va_end(args);
  }
  void CheckHeader();
  void CheckPalette();
  void CheckLookup(const PaletteTable& table, bool is565, uint32_t first, uint32_t quantised,
                   int64_t key_index);
  void CheckTerrainWords();
  void MarkUsers();
  Status CheckGeometries();
  void CheckGeometry(size_t g, const GeometryRecord& record,
                     std::vector<GeometryFinding>& findings) const;
  static std::optional<TrnViolation> CheckDeltaCodes(size_t g, const GeometryRecord& record,
                                                     const TrnNode& user);
  void CheckTree();
  void CheckRanges();
  void CheckTexture();

  const TrnFile& file_;
  ThreadPool* pool_;
  size_t count_;  // geometries
  std::vector<TrnViolation> violations_;
  int32_t texture_format_ = 0;  // the root's
  std::vector<uint8_t> used_;
  std::vector<int32_t> last_user_;  // the node whose diagonal a geometry's codes follow
  // One per geometry, written by whichever worker decodes it.
  mutable std::vector<GeometrySummary> summaries_;
  std::vector<TrnViolation> code_findings_;
};

Result<std::vector<TrnViolation>> Checker::Run() {
  // Set first: the header, texture and tree checks all compare against the root's format.
  if (!file_.nodes.empty()) texture_format_ = file_.nodes[0].texture_format;
  CheckHeader();
  CheckPalette();
  CheckTerrainWords();
  // A geometry that does not decode ends the check with that error.
  if (Status geometries = CheckGeometries(); !geometries) return geometries.error();
  CheckTexture();
  CheckTree();
  CheckRanges();
  violations_.insert(violations_.end(), std::make_move_iterator(code_findings_.begin()),
                     std::make_move_iterator(code_findings_.end()));
  return std::move(violations_);
}

void Checker::CheckHeader() {
  if (!std::equal(file_.header.magic.begin(), file_.header.magic.end(), kTrnMagic.begin())) {
    Add(0, "header: magic is not \"TRN\" and a zero byte");
  }
  if (file_.header.version != kTrnVersion) {
    Add(4, "header: version %u, expected 2", file_.header.version);
  }
  // Format 4 needs palette flag 1 and every other format needs 0. This is checked only when there
  // is a root to take the format from.
  const uint32_t expected_flag = texture_format_ == 4 ? 1 : 0;
  if (!file_.nodes.empty() && file_.header.palette_flag != expected_flag) {
    Add(8, "header: palette flag %u, but the nodes' TextureFormat %d %s", file_.header.palette_flag,
        texture_format_, expected_flag == 1 ? "needs a palette" : "has no palette");
  }
}

// Rec. 601 weights, summing to 1, so white gives 255.
double Luminance(const uint8_t* rgb) {
  return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
}

void Checker::CheckPalette() {
  if (!file_.palette) return;
  const PaletteBlock& palette = *file_.palette;
  const uint64_t at = palette.position;
  // The check is written so that first + count cannot overflow. First 250 with count 10 is
  // reported, since 10 > 6, and the rest is skipped, as the indices would run past the table.
  if (palette.first_index > 256 || palette.color_count > 256 - palette.first_index) {
    Add(at, "palette block: FirstIndex %u and ColorCount %u run past 256 entries",
        palette.first_index, palette.color_count);
    return;
  }
  const uint8_t* colors = palette.colors.bytes.data();
  const uint32_t first = palette.first_index;
  const uint32_t end = first + palette.color_count;
  const uint64_t colors_at = palette.colors.stored.position;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t* c = colors + 3 * i;
    // Every entry outside first to end - 1 must be black.
    if ((i < first || i >= end) && (c[0] | c[1] | c[2]) != 0) {
      Add(colors_at,
          "palette: entry %u (%u, %u, %u) lies outside the entries in use (%u to %u) "
          "and is not black",
          i, c[0], c[1], c[2], first, end == 0 ? 0 : end - 1);
    }
  }
  const uint8_t* last = colors + 3 * (end == 0 ? 0 : end - 1);
  // A last entry in use of (255, 0, 255) is the key colour and is left out of the quantised run.
  // With first 0 and count 200, entry 199 is the key and 199 entries are quantised.
  const bool key = palette.color_count > 0 && last[0] == 255 && last[1] == 0 && last[2] == 255;
  const uint32_t quantised = palette.color_count - (key ? 1 : 0);
  for (uint32_t i = first; i < first + quantised; ++i) {
    const uint8_t* c = colors + 3 * i;
    // A quantised colour is never black, and no channel exceeds 248, the largest value a 5-bit
    // channel widened by 8 reaches.
    if ((c[0] | c[1] | c[2]) == 0 || c[0] > 248 || c[1] > 248 || c[2] > 248) {
      Add(colors_at,
          "palette: entry %u (%u, %u, %u) is no quantised colour (black, or a channel "
          "above 248)",
          i, c[0], c[1], c[2]);
    }
    // Luminance must not fall from one entry to the next.
    if (i > first && Luminance(c) < Luminance(c - 3)) {
      Add(colors_at,
          "palette: entry %u (luminance %.3f) is darker than entry %u (%.3f): not "
          "sorted by luminance",
          i, Luminance(c), i - 1, Luminance(c - 3));
    }
  }
  const int64_t key_index = key ? static_cast<int64_t>(end) - 1 : int64_t{-1};
  CheckLookup(palette.lookup555, false, first, quantised, key_index);
  CheckLookup(palette.lookup565, true, first, quantised, key_index);
}

// For every 15- or 16-bit colour word, the expected entry is the quantised colour nearest by
// squared RGB distance; the strict < keeps the lowest index on a tie. Only the first differing
// word and the number of differences are reported.
void Checker::CheckLookup(const PaletteTable& table, bool is565, uint32_t first, uint32_t quantised,
                          int64_t key_index) {
  const char* name = is565 ? "565" : "555";
  const uint8_t* colors = file_.palette->colors.bytes.data();
  const uint32_t size = is565 ? kLookup565Bytes : kLookup555Bytes;
  // With the channel layouts below, both words have red and blue at their maximum and green at 0,
  // the key colour.
  const uint32_t key_word = is565 ? 0xF81F : 0x7C1F;
  uint32_t wrong = 0;
  uint32_t first_wrong = 0;
  uint32_t first_expected = 0;
  if (quantised == 0) return;  // the tables are filled only from quantised colours
  for (uint32_t word = 0; word < size; ++word) {
    int r, g, b;
    if (is565) {
      // Channels are widened by multiplication alone: 5-bit 31 gives 248 and 6-bit 63 gives 252.
      r = (word >> 11) * 8;
      g = ((word >> 5) & 63) * 4;
      b = (word & 31) * 8;
    } else {
      r = (word >> 10) * 8;
      g = ((word >> 5) & 31) * 8;
      b = (word & 31) * 8;
    }
    uint32_t expected;
    // The key word maps to the key entry only when the palette has a key.
    if (key_index >= 0 && word == key_word) {
      expected = static_cast<uint32_t>(key_index);
    } else {
      int best = std::numeric_limits<int>::max();
      expected = first;
      for (uint32_t i = first; i < first + quantised; ++i) {
        const uint8_t* c = colors + 3 * i;
        const int dr = r - c[0], dg = g - c[1], db = b - c[2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
          best = distance;
          expected = i;
        }
      }
    }
    if (table.bytes[word] != expected) {
      if (wrong == 0) {
        first_wrong = word;
        first_expected = expected;
      }
      ++wrong;
    }
  }
  if (wrong > 0) {
    Add(table.stored.position,
        "palette: %s lookup entry 0x%04x names palette index %u, the nearest colour is index %u "
        "(%u entries differ in all)",
        name, first_wrong, table.bytes[first_wrong], first_expected, wrong);
  }
}

void Checker::CheckTerrainWords() {
  const TerrainWords& words = file_.terrain;
  // The offset table starts 12 bytes into the terrain words, and the records follow its 4 bytes
  // per geometry. At position 1000 with 10 geometries, the table is at 1012 and the records start
  // at 1052.
  const uint64_t table = words.position + 12;
  const uint64_t records = table + 4ull * words.geometry_count;
  uint32_t wrong = 0;
  uint64_t first_wrong = 0;
  for (uint64_t i = 0; i < words.geometry_offsets.size(); ++i) {
    // The expected offset is truncated to the stored 32-bit word.
    const uint32_t expected = static_cast<uint32_t>(records + i * kGeometryOffsetStride);
    if (words.geometry_offsets[i] != expected) {
      if (wrong++ == 0) first_wrong = i;
    }
  }
  if (wrong > 0) {
    Add(table + 4 * first_wrong,
        "terrain words: GeometryOffsets entry %llu is %u, expected %u (position %llu + %llu x "
        "5724; %u entries differ in all)",
        static_cast<ull>(first_wrong), words.geometry_offsets[first_wrong],
        static_cast<uint32_t>(records + first_wrong * kGeometryOffsetStride),
        static_cast<ull>(records), static_cast<ull>(first_wrong), wrong);
  }
}

void Checker::MarkUsers() {
  const std::vector<TrnNode>& nodes = file_.nodes;
  // used_ marks every geometry some node names. last_user_ comes from a walk that visits children
  // before their parent.
  used_.assign(count_, 0);
  last_user_.assign(count_, -1);
  for (const TrnNode& node : nodes) {
    if (node.geometry_number >= 0 && static_cast<size_t>(node.geometry_number) < count_) {
      used_[node.geometry_number] = 1;
    }
  }
  if (nodes.empty()) return;
  // Codes are computed node by node, children before their parent; a geometry shared by
  // several nodes keeps the codes of the last of them.
  std::vector<std::pair<int32_t, int>> stack = {{0, 0}};
  while (!stack.empty()) {
    // The references point into the stack's last entry. slot is advanced before push_back, which
    // may reallocate and leave them dangling; continue then binds them afresh.
    auto& [index, slot] = stack.back();
    const TrnNode& node = nodes[index];
    while (slot < static_cast<int>(node.children.size()) && node.children[slot] < 0) ++slot;
    if (slot < static_cast<int>(node.children.size())) {
      const int32_t child = node.children[slot++];
      stack.push_back({child, 0});
      continue;
    }
    // The node is reached only after all its children, so a parent sharing a geometry with a child
    // overrides the child as its last user.
    if (node.geometry_number >= 0 && static_cast<size_t>(node.geometry_number) < count_) {
      last_user_[node.geometry_number] = index;
    }
    stack.pop_back();
  }
}

// Each geometry is decoded once, on any worker; what it yields is put back in geometry order,
// so that the report reads the same however the work was shared.
Status Checker::CheckGeometries() {
  MarkUsers();
  summaries_.assign(count_, {});
  struct Worker {
    std::unique_ptr<GeometryReader> reader;
    GeometryRecord record;
    std::vector<GeometryFinding> found;
    // SIZE_MAX means no geometry of this worker has failed.
    size_t failed = SIZE_MAX;  // the first geometry that did not decode
    std::string failure;
  };
  PoolOrOneThread threads(pool_);
  // Each worker has its own reader, record and findings. summaries_ is the only state the workers
  // share.
  std::vector<Worker> workers(threads->Threads());
  // When every geometry was decoded with the file, the records are used as read; otherwise each
  // one is decoded here from its position.
  const bool decoded = file_.geometries.size() == count_;
  const auto check = [&](size_t begin, size_t end, int worker) {
    Worker& mine = workers[worker];
    const std::vector<uint64_t>& positions = file_.geometry_positions;
    if (!decoded && begin < end) {
      // A hint: the last piece's end is guessed, since its records' lengths are not kept.
      const uint64_t last = end < count_ ? positions[end] : positions[end - 1] + 65536;
      // The hinted range is clamped to the file's size.
      file_.PopulatePages(positions[begin], std::min<uint64_t>(last, file_.bytes.size()));
    }
    for (size_t g = begin; g < end; ++g) {
      const GeometryRecord* record = decoded ? &file_.geometries[g] : &mine.record;
      if (!decoded) {
        if (!mine.reader) mine.reader = std::make_unique<GeometryReader>(file_);
        // A worker keeps only its lowest failing geometry, and moves on to the next.
        if (Status read = mine.reader->Read(static_cast<uint32_t>(g), &mine.record); !read) {
          if (g < mine.failed) {
            mine.failed = g;
            mine.failure = read.message();
          }
          continue;
        }
      }
      CheckGeometry(g, *record, mine.found);
    }
    if (!decoded) {
      // Each geometry is read once: its bytes need not stay in memory.
      file_.ReleasePages(positions[begin], end < count_ ? positions[end] : positions[end - 1]);
    }
  };
  // count_ is split into pieces of 64, and each piece is handed to a worker with its bounds and
  // the worker's number.
  threads->ForEach(count_, kGeometriesPerPiece, check);
  const Worker* failed = nullptr;
  for (const Worker& worker : workers) {
    // The lowest failing geometry over all workers is reported, so the message does not depend on
    // how the work was shared.
    if (worker.failed != SIZE_MAX && (failed == nullptr || worker.failed < failed->failed)) {
      failed = &worker;
    }
  }
  if (failed != nullptr) return FailureText(failed->failure);

  std::vector<GeometryFinding> found;
  for (Worker& worker : workers) {
    found.insert(found.end(), std::make_move_iterator(worker.found.begin()),
                 std::make_move_iterator(worker.found.end()));
  }
  // The stable sort keeps each geometry's findings in the order CheckGeometry produced them.
  std::stable_sort(
      found.begin(), found.end(),
      [](const GeometryFinding& a, const GeometryFinding& b) { return a.geometry < b.geometry; });
  for (GeometryFinding& finding : found) {
    (finding.codes ? code_findings_ : violations_).push_back(std::move(finding.violation));
  }
  return Ok();
}

void Checker::CheckGeometry(size_t g, const GeometryRecord& record,
                            std::vector<GeometryFinding>& findings) const {
  std::vector<TrnViolation> found;
  const uint64_t index_at = record.sections[0].position;
  const uint64_t order_at = record.sections[1].position;
  const uint64_t grid_at = record.sections[2].position;
  if (!used_[g]) AddTo(found, record.position, "geometry %zu: no node uses it", g);

  // One pass over the vertices for what the checks below count and the node checks need.
  int reserved = 0;
  // Codes {0, 0, 2} count below[1] = 2 and below[3] = 1. Summed, below[0..3] become 0, 2, 2 and 3.
  std::array<uint32_t, 257> below{};  // below[k] = vertices with code < k, once summed
  uint16_t least = UINT16_MAX;
  uint16_t greatest = 0;
  uint8_t largest_code = 0;
  for (const TrnVertex& vertex : record.vertices) {
    reserved += vertex.reserved != 0;
    ++below[vertex.delta_code + 1];
    least = std::min(least, vertex.elevation);
    greatest = std::max(greatest, vertex.elevation);
    largest_code = std::max(largest_code, vertex.delta_code);
  }
  if (reserved > 0) {
    AddTo(found, grid_at, "geometry %zu: %d vertices have a Reserved byte other than 0", g,
          reserved);
  }

  // Entries that are all below kGridVertices and all distinct, kGridVertices of them, form a
  // permutation.
  std::array<uint8_t, kGridVertices> seen{};
  bool permutation = true;
  for (int i = 0; i < kGridVertices; ++i) {
    const uint16_t v = record.delta_order[i];
    if (v >= kGridVertices || seen[v]) {
      permutation = false;
      continue;
    }
    seen[v] = 1;
  }
  if (!permutation) {
    AddTo(found, order_at,
          "geometry %zu: DeltaOrder entries 0 to %d are no permutation of the %d vertices", g,
          kGridVertices - 1, kGridVertices);
  } else {
    // The order by code is checked only for a true permutation, and only the first break is
    // reported.
    for (int i = 1; i < kGridVertices; ++i) {
      if (record.vertices[record.delta_order[i]].delta_code <
          record.vertices[record.delta_order[i - 1]].delta_code) {
        AddTo(found, order_at,
              "geometry %zu: DeltaOrder entry %d (vertex %u, code %u) follows a "
              "higher code (%u): not sorted by code",
              g, i, record.delta_order[i], record.vertices[record.delta_order[i]].delta_code,
              record.vertices[record.delta_order[i - 1]].delta_code);
        break;
      }
    }
  }
  // The order table holds one entry past the permutation, and that entry must be 0.
  if (record.delta_order[kGridVertices] != 0) {
    AddTo(found, order_at, "geometry %zu: DeltaOrder entry %d is %u, expected 0", g, kGridVertices,
          record.delta_order[kGridVertices]);
  }

  for (int k = 1; k < 257; ++k) below[k] += below[k - 1];
  // DeltaIndex[k] is where the run of code k starts in DeltaOrder, that is, the number of vertices
  // with a lower code. Only the first mismatch is reported.
  for (int k = 0; k < 256; ++k) {
    if (record.delta_index[k] != below[k]) {
      AddTo(found, index_at,
            "geometry %zu: DeltaIndex entry %d is %u, but %u vertices have a code "
            "below %d",
            g, k, record.delta_index[k], below[k], k);
      break;
    }
  }

  // The decode table rises with the code, so the largest code decodes to the largest delta.
  summaries_[g] = {least, greatest, DeltaDecodeTable()[largest_code]};
  for (TrnViolation& violation : found) {
    findings.push_back({g, false, std::move(violation)});
  }
  // A geometry no node reaches in the walk has no diagonal to test its codes against.
  if (last_user_[g] >= 0) {
    if (std::optional<TrnViolation> codes =
            CheckDeltaCodes(g, record, file_.nodes[last_user_[g]])) {
      findings.push_back({g, true, std::move(*codes)});
    }
  }
}

void Checker::CheckTexture() {
  const TextureBlock& texture = file_.texture;
  const uint32_t type = file_.terrain.terrain_type;
  // PAGED terrains keep no texture words, so both must be 0.
  if (type == kTerrainPaged) {
    if (texture.texture_count != 0 || texture.national != 0) {
      Add(texture.position, "texture block: PAGED words are %u and %u, expected 0 and 0",
          texture.texture_count, texture.national);
    }
    return;
  }
  // NATIONAL 1 is accepted only for the tiled type, and TRACK needs its second word to be 0.
  if (texture.national == 1 && type != kTerrainTiled) {
    Add(texture.position + 4, "texture block: NATIONAL word 1 with TerrainType %u", type);
  }
  if (type == kTerrainTrack && texture.national != 0) {
    Add(texture.position + 4, "texture block: TRACK's second word is %u, expected 0",
        texture.national);
  }
  // The format words of the image and tile headers must match the root's.
  if (!file_.nodes.empty()) {
    if (texture.has_image_header &&
        texture.texture_format != static_cast<uint32_t>(texture_format_)) {
      Add(texture.position + 16, "texture block: TextureFormat word %u, but the nodes have %d",
          texture.texture_format, texture_format_);
    }
    if (texture.has_tiles && texture.tile_format != static_cast<uint32_t>(texture_format_)) {
      Add(texture.tiles_position + 8,
          "texture block: tile TextureFormat word %u, but the nodes "
          "have %d",
          texture.tile_format, texture_format_);
    }
  }
}

void Checker::CheckTree() {
  const std::vector<TrnNode>& nodes = file_.nodes;
  if (nodes.empty()) return;
  const TrnNode& root = nodes[0];
  if (root.origin_x != 0 || root.origin_y != 0) {
    Add(root.position + 28, "root node: origin (%d, %d), expected (0, 0)", root.origin_x,
        root.origin_y);
  }
  if (root.child_index != 0) {
    Add(root.position + 36, "root node: ChildIndex %d, expected 0", root.child_index);
  }
  const uint32_t type = file_.terrain.terrain_type;
  const uint32_t bytes = StoredPixelBytes(static_cast<uint32_t>(texture_format_));
  if (bytes == 0) {
    Add(root.position + 52, "root node: TextureFormat %d is no format code (1 to 5)",
        texture_format_);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TrnNode& node = nodes[i];
    const uint64_t at = node.position;
    const bool has_table = !node.child_table.empty();
    // CellShift grows by 4 per level: Level 0 needs 8 and Level 1 needs 12. A negative Level is
    // reported here too.
    if (node.level < 0 || node.cell_shift != 8 + 4 * int64_t{node.level}) {
      Add(at + 24, "node at position %llu: Level %d with CellShift %d, expected 8 + 4 x Level",
          static_cast<ull>(at), node.level, node.cell_shift);
    }
    // A node has a child table exactly when its Level is above 0.
    if (has_table != (node.level > 0)) {
      Add(at + 20, "node at position %llu: Level %d %s", static_cast<ull>(at), node.level,
          has_table ? "with a child table (only nodes above Level 0 have children)"
                    : "without a child table (leaves must have Level 0)");
    }
    if (has_table) {
      // The child table must come right after the node record and its own pixels.
      const uint64_t expected = at + kNodeRecordBytes + node.pixels.length;
      if (node.child_table_offset != expected) {
        Add(at + 56, "node at position %llu: ChildTableOffset %u, expected %llu",
            static_cast<ull>(at), node.child_table_offset, static_cast<ull>(expected));
      }
    }
    // -1 means no geometry; anything else must name a stored geometry.
    if (node.geometry_number < -1 || node.geometry_number >= static_cast<int64_t>(count_)) {
      Add(at + 40, "node at position %llu: GeometryNumber %d, but the file has %zu geometries",
          static_cast<ull>(at), node.geometry_number, count_);
    }
    if (node.texture_format != texture_format_) {
      Add(at + 52, "node at position %llu: TextureFormat %d, the root has %d", static_cast<ull>(at),
          node.texture_format, texture_format_);
    }
    if (type == kTerrainPaged) {
      if (node.texture_map_id != -1) {
        Add(at + 44, "node at position %llu: TextureMapId %d in a PAGED terrain",
            static_cast<ull>(at), node.texture_map_id);
      }
      // With 2-byte pixels, 1025 pixel bytes are reported.
      if (bytes != 0 && node.pixels.length % bytes != 0) {
        Add(at + 48,
            "node at position %llu: %llu pixel bytes are no whole number of %u-byte "
            "pixels",
            static_cast<ull>(at), static_cast<ull>(node.pixels.length), bytes);
      }
    } else {
      if (node.pixels.length != 0) {
        Add(at + 48, "node at position %llu: carries %llu pixel bytes outside a PAGED terrain",
            static_cast<ull>(at), static_cast<ull>(node.pixels.length));
      }
      // Outside PAGED, a map id is -1 or below the texture block's count, and it sits only on
      // leaves.
      if (node.texture_map_id < -1 ||
          (node.texture_map_id >= 0 &&
           static_cast<uint32_t>(node.texture_map_id) >= file_.texture.texture_count)) {
        Add(at + 44, "node at position %llu: TextureMapId %d, the texture block has %u ids",
            static_cast<ull>(at), node.texture_map_id, file_.texture.texture_count);
      } else if (node.texture_map_id >= 0 && has_table) {
        Add(at + 44, "node at position %llu: TextureMapId %d on a node with children",
            static_cast<ull>(at), node.texture_map_id);
      }
      if (node.texture_map_id >= 0 && node.texture_param > 7) {
        Add(at + 48, "node at position %llu: Transform code %u outside 0 to 7",
            static_cast<ull>(at), node.texture_param);
      }
    }
    // Depth first, every record directly follows the one before it.
    if (i > 0 && at != nodes[i - 1].end) {
      // A record out of place is reported at the child-table entry of its parent that points to
      // it.
      const TrnNode& parent = nodes[node.parent];
      Add(parent.child_table_position + 4 * node.slot,
          "child table entry %d of the node at position %llu is %llu, but the record should "
          "follow at %llu",
          node.slot, static_cast<ull>(parent.position), static_cast<ull>(at),
          static_cast<ull>(nodes[i - 1].end));
    }
    // Only the root has no parent.
    if (node.parent < 0) continue;
    const TrnNode& parent = nodes[node.parent];
    if (node.level != int64_t{parent.level} - 1) {
      Add(at + 20, "node at position %llu: Level %d under a parent of Level %d",
          static_cast<ull>(at), node.level, parent.level);
    }
    if (node.child_index != node.slot) {
      Add(at + 36, "node at position %llu: ChildIndex %d, but it lies in slot %d",
          static_cast<ull>(at), node.child_index, node.slot);
    }
    // Slot s lies at column s % 16 and row s / 16. With a parent origin of (0, 0), slot 17 must
    // sit at (16, 16).
    const int64_t x = (int64_t{parent.origin_x} + node.slot % 16) * 16;
    const int64_t y = (int64_t{parent.origin_y} + node.slot / 16) * 16;
    if (node.origin_x != x || node.origin_y != y) {
      Add(at + 28, "node at position %llu: origin (%d, %d), expected (%lld, %lld) for slot %d",
          static_cast<ull>(at), node.origin_x, node.origin_y, static_cast<long long>(x),
          static_cast<long long>(y), node.slot);
    }
  }
}

// A node's MinElevation, MaxElevation and DeltaMax must equal the extremes of its own scaled
// geometry combined with its children's stored values.
void Checker::CheckRanges() {
  const std::vector<TrnNode>& nodes = file_.nodes;
  for (const TrnNode& node : nodes) {
    // The writer's arithmetic may be single or double precision; either result is accepted.
    int32_t min_single = kInt32Max, max_single = kInt32Min, delta_single = 0;
    int32_t min_double = kInt32Max, max_double = kInt32Min, delta_double = 0;
    // A node with no valid geometry is judged on its children alone. With neither, the extremes
    // stay at the int32 limits and the delta at 0.
    if (node.geometry_number >= 0 && static_cast<size_t>(node.geometry_number) < count_) {
      const GeometrySummary& summary = summaries_[node.geometry_number];
      const float base = node.base;
      const float multiplier = node.vertical_multiplier;
      const float magnitude = std::fabs(multiplier);
      // Scaling and truncation rise with the raw elevation, or fall with it for a negative
      // multiplier: the scaled extremes come from the raw extremes, one way round or the other.
      for (const uint16_t elevation : {summary.least, summary.greatest}) {
        // The single-precision candidate; the ScaledElevation result is kept as the double
        // candidate.
        const float single = (static_cast<float>(elevation) - base) * multiplier + base;
        const int32_t s = TruncateToInt32(single);
        const int32_t d = ScaledElevation(elevation, base, multiplier);
        min_single = std::min(min_single, s);
        max_single = std::max(max_single, s);
        min_double = std::min(min_double, d);
        max_double = std::max(max_double, d);
      }
      // A magnitude is never negative, so the largest delta scales to the largest.
      const float delta = static_cast<float>(summary.largest_delta) * magnitude;
      delta_single = std::max(delta_single, TruncateToInt32(delta));
      delta_double =
          std::max(delta_double, TruncateToInt32(static_cast<double>(summary.largest_delta) *
                                                 static_cast<double>(magnitude)));
    }
    // Children contribute their stored values rather than recomputed ones, so a wrong child is
    // reported at the child and its parent is judged on what the child holds.
    for (int32_t child : node.children) {
      if (child < 0) continue;
      const TrnNode& c = nodes[child];
      min_single = std::min(min_single, c.min_elevation);
      min_double = std::min(min_double, c.min_elevation);
      max_single = std::max(max_single, c.max_elevation);
      max_double = std::max(max_double, c.max_elevation);
      delta_single = std::max(delta_single, c.delta_max);
      delta_double = std::max(delta_double, c.delta_max);
    }
    const ull at = node.position;
    // A value is accepted if either precision gives it; the message shows the single-precision
    // expectation.
    if (node.min_elevation != min_single && node.min_elevation != min_double) {
      Add(at + 8, "node at position %llu: MinElevation %d, its geometry and children give %d", at,
          node.min_elevation, min_single);
    }
    if (node.max_elevation != max_single && node.max_elevation != max_double) {
      Add(at + 12, "node at position %llu: MaxElevation %d, its geometry and children give %d", at,
          node.max_elevation, max_single);
    }
    if (node.delta_max != delta_single && node.delta_max != delta_double) {
      Add(at + 16, "node at position %llu: DeltaMax %d, its geometry and children give %d", at,
          node.delta_max, delta_single);
    }
  }
}

// The codes are recomputed from the elevations, using the diagonal chosen by the last user's
// ChildIndex. The first differing vertex is reported as its column and row in the grid, v %
// kGridSide and v / kGridSide.
std::optional<TrnViolation> Checker::CheckDeltaCodes(size_t g, const GeometryRecord& record,
                                                     const TrnNode& user) {
  std::array<uint16_t, kGridVertices> elevations;
  for (int v = 0; v < kGridVertices; ++v) elevations[v] = record.vertices[v].elevation;
  const std::array<uint8_t, kGridVertices> codes =
      TriangulateDeltaCodes(elevations, user.child_index);
  int wrong = 0;
  int first = 0;
  for (int v = 0; v < kGridVertices; ++v) {
    if (codes[v] != record.vertices[v].delta_code && wrong++ == 0) first = v;
  }
  if (wrong == 0) return std::nullopt;
  return TrnViolation{
      record.sections[2].position,
      Format("geometry %zu: vertex (%d, %d) has DeltaCode %u, its elevations give %u with the "
             "diagonal of ChildIndex %d of the node at position %llu (%d codes differ)",
             g, first % kGridSide, first / kGridSide, record.vertices[first].delta_code,
             codes[first], user.child_index, static_cast<ull>(user.position), wrong)};
}

}  // namespace

Result<std::vector<TrnViolation>> CheckTrnFile(const TrnFile& file, ThreadPool* pool) {
  return Checker(file, pool).Run();
}

// Without a pool the check runs on one thread.
std::vector<TrnViolation> CheckTrnFile(const TrnFile& file) {
  Result<std::vector<TrnViolation>> checked = CheckTrnFile(file, nullptr);
  // Only a file read without its geometries can fail here: one of them does not decode.
  if (!checked) return {{0, checked.message()}};
  // On success the list is moved out unchanged.
  return std::move(*checked);
}

// Produces "position 1234: message", the position in decimal.
std::string FormatViolation(const TrnViolation& violation) {
  return Format("position %llu: %s", static_cast<ull>(violation.position),
                violation.message.c_str());
}

}  // namespace dunecast
