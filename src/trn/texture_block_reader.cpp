// The texture block, whose layout depends on the terrain type, and the search for the node
// records that follow it.
//
// PAGED, QUARRY, BAJA and BAHA blocks say how long they are. TRACK and NATIONAL blocks do not
// when their maps are bordered: a map of k tiles of T pixels is written with k x (T + 2)
// pixels a side while its size words say k x T + 2, and the companion images (bordered with
// half the tile size) have sizes of their own. T is 16 x PixelsPerGrid - 2 (one tile per
// 16-cell square), so the size words allow only a few values of k; companion sizes are tried
// from the likely ones up. A length is taken when node records follow that form a tree ending
// exactly at the end of the file.

#include <unordered_set>

#include "base/allocation.h"
#include "base/format.h"
#include "format/texture_block_layout.h"
#include "trn/trn_parts.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

bool Mul(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}
bool Mul3(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
  uint64_t ab;
  return Mul(a, b, &ab) && Mul(ab, c, out);
}
bool Add(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

// An image as the block stores it: |width| pixels per row, |rows| rows.
struct Shape {
  uint64_t width = 0;
  uint64_t rows = 0;
};

// A bordered side: the size word's k x T + 2 for tiles of T = 16 p - 2 pixels is written as
// k x 16 p pixels.
struct Bordering {
  uint64_t pixels_per_grid = 0;
  uint64_t tiles = 0;  // k
  uint64_t side = 0;   // k x 16 p
};

// A bordered side is at least the size word, so nothing is tried for sides whose square
// alone would not fit in |room| bytes.
std::vector<Bordering> BorderingsOf(uint64_t size_word, uint64_t room) {
  std::vector<Bordering> result;
  uint64_t square;
  if (size_word < 3 || !Mul(size_word, size_word, &square) || square > room) return result;
  const uint64_t interior = size_word - kTileBorderPixels;
  for (uint64_t p = 1; static_cast<uint64_t>(TileInterior(static_cast<int64_t>(p), 1)) <= interior;
       ++p) {
    const uint64_t tile = static_cast<uint64_t>(TileInterior(static_cast<int64_t>(p), 1));
    if (interior % tile == 0) {
      result.push_back({p, interior / tile,
                        static_cast<uint64_t>(BorderedSide(static_cast<int64_t>(interior),
                                                           static_cast<int64_t>(tile)))});
    }
  }
  return result;
}

// Tries candidate positions of the root record.
class RootSearch {
 public:
  RootSearch(const ByteView& view, uint32_t geometry_count, std::vector<TrnNode>* nodes)
      : view_(view),
        geometry_count_(geometry_count),
        nodes_(nodes),
        budget_(4 * (view.size() / kNodeRecordBytes) + 4096) {
    // A tree has a leaf per geometry and a parent per 256 children at most: room for that many
    // nodes up front spares growing the array (and moving every node) again and again. The
    // count was checked against the file's size; without the memory the array grows as it goes.
    const uint64_t expected = uint64_t{geometry_count} + geometry_count / 255 + 1;
    TryGrow([&] { nodes_->reserve(static_cast<size_t>(expected)); });
  }

  // A |trusted| position (what the block's own words say) is parsed as it is; the others must
  // first look like a root record. The first trusted failure is kept for the message.
  bool Try(uint64_t position, bool trusted) {
    if (!trusted && !LooksLikeRootRecord(view_, position, geometry_count_)) return false;
    if (!tried_.insert(position).second && !trusted) return false;
    // Positions that only look like a root share one budget of records, so that a file full
    // of false roots cannot make the search quadratic.
    const Status tree = ReadNodeTree(view_, position, nodes_, trusted ? nullptr : &budget_);
    if (tree) return true;
    if (trusted && first_error_.empty()) first_error_ = tree.message();
    return false;
  }
  void NoteError(const std::string& error) {
    if (first_error_.empty()) first_error_ = error;
  }
  // The message then tells what the block's own words give, not what a .ter file suggested.
  void ForgetError() { first_error_.clear(); }
  const std::string& first_error() const { return first_error_; }

 private:
  const ByteView& view_;
  uint32_t geometry_count_;
  std::vector<TrnNode>* nodes_;
  std::unordered_set<uint64_t> tried_;
  std::string first_error_;
  uint64_t budget_;
};

// Lays out |count| images of |shape| from |*position| on.
void AppendImages(std::vector<TextureImage>* images, uint64_t count, Shape shape,
                  uint64_t bytes_per_pixel, uint64_t* position) {
  const uint64_t length = shape.width * shape.rows * bytes_per_pixel;
  for (uint64_t i = 0; i < count; ++i) {
    images->push_back({{*position, length},
                       static_cast<uint32_t>(shape.width),
                       static_cast<uint32_t>(shape.rows)});
    *position += length;
  }
}

// Bytes of the tiles of |maps| maps: per map its tiles, then as many companion tiles of half
// the size. False when the count overflows.
bool TileBytes(uint64_t maps, uint64_t tile_width, uint64_t tile_height, uint64_t bytes_per_pixel,
               uint64_t* total) {
  uint64_t tile, companion, both;
  return Mul3(tile_width, tile_height, bytes_per_pixel, &tile) &&
         Mul3(tile_width / 2, tile_height / 2, bytes_per_pixel, &companion) &&
         Add(tile, companion, &both) && Mul3(both, maps, kTilesPerMap, total);
}

void LayOutTiles(TextureBlock* texture, uint64_t maps, uint64_t position) {
  const uint64_t b = texture->bytes_per_pixel;
  const Shape tile{texture->tile_width, texture->tile_height};
  const Shape half{texture->tile_width / 2u, texture->tile_height / 2u};
  for (uint64_t i = 0; i < maps; ++i) {
    AppendImages(&texture->tiles, kTilesPerMap, tile, b, &position);
    AppendImages(&texture->companion_tiles, kTilesPerMap, half, b, &position);
  }
}

// Every image costs a record here and an entry in the reports (about 200 bytes of JSON),
// whatever its size, and images of no pixels take no bytes of the file at all. Beyond the
// number that real files have, images may be no more than the file's bytes pay for at that
// cost, so that a small file cannot claim millions of them.
constexpr uint64_t kImagesAlwaysAllowed = 65536;
constexpr uint64_t kImageCost = 256;
bool CountIsSane(uint64_t count, const ByteView& view) {
  return count <= kImagesAlwaysAllowed || count <= view.size() / kImageCost;
}

class TextureBlockReader {
 public:
  TextureBlockReader(const ByteView& view, uint64_t position, uint32_t geometry_count,
                     const TextureMapHints* hints, TextureBlock* texture,
                     std::vector<TrnNode>* nodes)
      : view_(view),
        position_(position),
        hints_(hints),
        texture_(texture),
        search_(view, geometry_count, nodes) {}

  Status Read(uint32_t terrain_type, uint64_t* node_start);

 private:
  Status ReadWords(int count);
  Status ReadPaged(uint64_t* node_start);
  Status ReadTrack(uint64_t* node_start);
  Status ReadTiled(uint64_t* node_start);
  Status ReadNational(uint64_t* node_start);
  bool TryTrack(const std::vector<Shape>& maps, const std::vector<Shape>& companions, bool trusted,
                uint64_t* node_start);
  bool TryTrackUniform(Shape map, Shape companion, bool trusted, uint64_t* node_start);
  bool TryNational(Shape whole, Shape companion, bool trusted, uint64_t* node_start);
  // Notes how the lengths were found.
  Status Found(std::string layout) {
    texture_->layout = std::move(layout);
    return Ok();
  }
  std::string NotFound(const std::string& what) const;

  const ByteView& view_;
  uint64_t position_;
  const TextureMapHints* hints_;
  TextureBlock* texture_;
  RootSearch search_;
  uint32_t words_[5] = {};
  const char* type_name_ = "";
};

Status TextureBlockReader::ReadWords(int count) {
  if (!view_.Has(position_, 4u * count)) {
    return FailureText(TruncatedMessage(view_, Format("%s texture block", type_name_).c_str(),
                                        position_, 4u * count));
  }
  for (int i = 0; i < count; ++i) words_[i] = view_.U32(position_ + 4 * i);
  texture_->texture_count = words_[0];
  texture_->national = words_[1];
  if (count == 5) {
    texture_->texture_format = words_[4];
    texture_->bytes_per_pixel = StoredPixelBytes(words_[4]);
    if (texture_->bytes_per_pixel == 0) {
      return FailureText(
          Format("%s texture block: TextureFormat word %u at position %llu is no format code "
                 "(1 to 5)",
                 type_name_, words_[4], static_cast<ull>(position_ + 16)));
    }
  }
  return Ok();
}

std::string TextureBlockReader::NotFound(const std::string& what) const {
  const std::string& reason = search_.first_error();
  return Format(
      "%s texture block at position %llu (%s): no pixel length its layout allows is followed by "
      "node records that end at the end of the file; with the lengths its size words give: %s",
      type_name_, static_cast<ull>(position_), what.c_str(),
      reason.empty() ? "the pixels do not fit in the file" : reason.c_str());
}

Status TextureBlockReader::Read(uint32_t terrain_type, uint64_t* node_start) {
  texture_->position = position_;
  if (terrain_type == kTerrainPaged) {
    type_name_ = "PAGED";
    return ReadPaged(node_start);
  }
  if (terrain_type == kTerrainTrack) {
    type_name_ = "TRACK";
    return ReadTrack(node_start);
  }
  if (terrain_type == kTerrainQuarry || terrain_type == kTerrainTiled) {
    if (!view_.Has(position_, kTextureLeadBytes)) {
      return FailureText(TruncatedMessage(view_, "texture block", position_, kTextureLeadBytes));
    }
    const uint32_t national = view_.U32(position_ + 4);
    if (national > 1) {
      return FailureText(
          Format("texture block: NATIONAL word %u at position %llu is neither 0 nor 1", national,
                 static_cast<ull>(position_ + 4)));
    }
    type_name_ = TerrainTypeName(terrain_type, national == 1);
    return national == 1 ? ReadNational(node_start) : ReadTiled(node_start);
  }
  return FailureText(Format("texture block at position %llu: TerrainType %u has no texture layout",
                            static_cast<ull>(position_), terrain_type));
}

Status TextureBlockReader::ReadPaged(uint64_t* node_start) {
  if (Status status = ReadWords(2); !status) return status;
  texture_->end = position_ + kTextureLeadBytes;
  texture_->layout = "two words";
  *node_start = texture_->end;
  if (search_.Try(*node_start, true)) return Ok();
  return FailureText(search_.first_error());
}

Status TextureBlockReader::ReadTiled(uint64_t* node_start) {
  if (Status status = ReadWords(5); !status) return status;
  texture_->has_tiles = true;
  texture_->tiles_position = position_ + kTextureLeadBytes;
  texture_->tile_width = words_[2];
  texture_->tile_height = words_[3];
  texture_->tile_format = words_[4];
  const uint64_t count = words_[0];
  if (count % kTilesPerMap != 0) {
    return FailureText(
        Format("%s texture block: tile count %u at position %llu is no multiple of 16", type_name_,
               words_[0], static_cast<ull>(position_)));
  }
  uint64_t bytes;
  const uint64_t start = position_ + kTextureHeaderBytes;
  if (!TileBytes(count / kTilesPerMap, words_[2], words_[3], texture_->bytes_per_pixel, &bytes) ||
      !view_.Has(start, bytes) || !CountIsSane(count, view_)) {
    return FailureText(Format(
        "%s texture block at position %llu: %u tiles of %u x %u pixels do not fit in the file "
        "of %llu bytes",
        type_name_, static_cast<ull>(position_), words_[0], words_[2], words_[3],
        static_cast<ull>(view_.size())));
  }
  texture_->end = start + bytes;
  texture_->layout = "tiles as the size words say";
  *node_start = texture_->end;
  if (!search_.Try(*node_start, true)) {
    return FailureText(search_.first_error());
  }
  LayOutTiles(texture_, count / kTilesPerMap, start);
  return Ok();
}

bool TextureBlockReader::TryTrack(const std::vector<Shape>& maps,
                                  const std::vector<Shape>& companions, bool trusted,
                                  uint64_t* node_start) {
  const uint64_t b = texture_->bytes_per_pixel;
  uint64_t total = 0;
  for (const std::vector<Shape>* shapes : {&maps, &companions}) {
    for (const Shape& shape : *shapes) {
      uint64_t bytes;
      if (!Mul3(shape.width, shape.rows, b, &bytes) || !Add(total, bytes, &total)) return false;
    }
  }
  const uint64_t start = position_ + kTextureHeaderBytes;
  if (!view_.Has(start, total)) {
    if (trusted) {
      search_.NoteError(TruncatedMessage(view_, "texture pixels", start, total));
    }
    return false;
  }
  if (!search_.Try(start + total, trusted)) return false;
  uint64_t at = start;
  for (const Shape& shape : maps) AppendImages(&texture_->maps, 1, shape, b, &at);
  for (const Shape& shape : companions) AppendImages(&texture_->companions, 1, shape, b, &at);
  texture_->end = at;
  *node_start = at;
  return true;
}

bool TextureBlockReader::TryTrackUniform(Shape map, Shape companion, bool trusted,
                                         uint64_t* node_start) {
  const uint64_t n = words_[0];
  const uint64_t b = texture_->bytes_per_pixel;
  uint64_t map_bytes, companion_bytes, each, total;
  if (!Mul3(map.width, map.rows, b, &map_bytes) ||
      !Mul3(companion.width, companion.rows, b, &companion_bytes) ||
      !Add(map_bytes, companion_bytes, &each) || !Mul(each, n, &total)) {
    return false;
  }
  const uint64_t start = position_ + kTextureHeaderBytes;
  if (!view_.Has(start, total)) {
    if (trusted) search_.NoteError(TruncatedMessage(view_, "texture pixels", start, total));
    return false;
  }
  if (!search_.Try(start + total, trusted)) return false;
  uint64_t at = start;
  AppendImages(&texture_->maps, n, map, b, &at);
  AppendImages(&texture_->companions, n, companion, b, &at);
  texture_->end = at;
  *node_start = at;
  return true;
}

Status TextureBlockReader::ReadTrack(uint64_t* node_start) {
  if (Status status = ReadWords(5); !status) return status;
  texture_->has_image_header = true;
  const uint64_t n = words_[0];
  const uint64_t w = words_[2];
  const uint64_t h = words_[3];
  texture_->width = words_[2];
  texture_->height = words_[3];
  const std::string what = Format("%u maps of %u x %u", words_[0], words_[2], words_[3]);
  if (!CountIsSane(n, view_)) {
    return FailureText(Format("TRACK texture block at position %llu: %s do not fit in the file",
                              static_cast<ull>(position_), what.c_str()));
  }
  if (n == 0) {
    if (TryTrackUniform({}, {}, true, node_start)) return Found("no maps");
    return FailureText(search_.first_error());
  }

  // The .ter file names every map: its sizes and PixelsPerGrid give the exact lengths.
  if (hints_ != nullptr && hints_->maps.size() >= n) {
    std::vector<Shape> maps, companions;
    const TextureMapHint& first = hints_->maps[0];
    const int64_t first_tile = TileInterior(first.pixels_per_grid, 1);
    const bool bordered = first_tile > 0 && first.width % first_tile == 0;
    bool usable = true;
    for (uint64_t i = 0; i < n && usable; ++i) {
      const TextureMapHint& hint = hints_->maps[i];
      if (!bordered) {
        maps.push_back({hint.width, hint.height});
        companions.push_back({hint.companion_width, hint.companion_height});
        continue;
      }
      const int64_t tile = TileInterior(hint.pixels_per_grid, 1);
      const int64_t companion_tile = TileInterior(hint.pixels_per_grid / 2, 1);
      if (tile <= 0 || companion_tile <= 0) {
        usable = false;
        break;
      }
      const uint64_t side = static_cast<uint64_t>(BorderedSide(hint.width, tile));
      const uint64_t companion_side =
          static_cast<uint64_t>(BorderedSide(hint.companion_width, companion_tile));
      maps.push_back({side, side});
      companions.push_back({companion_side, companion_side});
    }
    if (usable && TryTrack(maps, companions, true, node_start)) {
      return Found("map sizes from the .ter file");
    }
    search_.ForgetError();
  }

  // As the size words say, companions of the maps' size or of half of it.
  if (TryTrackUniform({w, h}, {w, h}, true, node_start)) return Found("as the size words say");
  if (TryTrackUniform({w, h}, {w, h / 2}, false, node_start)) {
    return Found("companions of half height");
  }
  // Bordered maps, companions bordered with tiles of half the size, from few tiles up.
  if (w == h) {
    for (const Bordering& border : BorderingsOf(w, view_.size())) {
      const uint64_t companion_grid = border.pixels_per_grid / 2;
      if (companion_grid == 0) continue;
      const uint64_t map_pixels = border.side * border.side;
      for (uint64_t tiles = 0;; ++tiles) {
        const uint64_t side = tiles * static_cast<uint64_t>(BorderedTileSide(
                                          static_cast<int64_t>(companion_grid), 1));
        uint64_t total;
        if (!Mul3(n, map_pixels + side * side, texture_->bytes_per_pixel, &total) ||
            !view_.Has(position_ + kTextureHeaderBytes, total)) {
          break;
        }
        if (TryTrackUniform({border.side, border.side}, {side, side}, false, node_start)) {
          return Found(Format(
              "bordered maps of %llu tiles of %llu pixels a side", static_cast<ull>(border.tiles),
              static_cast<ull>(TileInterior(static_cast<int64_t>(border.pixels_per_grid), 1))));
        }
      }
    }
  }
  // Unbordered maps, companions as wide as the maps and of any height.
  if (w > 0) {
    for (uint64_t rows = 0;; ++rows) {
      uint64_t total;
      if (!Mul3(n, w * h + w * rows, texture_->bytes_per_pixel, &total) ||
          !view_.Has(position_ + kTextureHeaderBytes, total)) {
        break;
      }
      if (TryTrackUniform({w, h}, {w, rows}, false, node_start)) {
        return Found(Format("companions of %llu rows", static_cast<ull>(rows)));
      }
    }
  }
  return FailureText(NotFound(what));
}

bool TextureBlockReader::TryNational(Shape whole, Shape companion, bool trusted,
                                     uint64_t* node_start) {
  const uint64_t b = texture_->bytes_per_pixel;
  uint64_t whole_bytes, companion_bytes, both;
  if (!Mul3(whole.width, whole.rows, b, &whole_bytes) ||
      !Mul3(companion.width, companion.rows, b, &companion_bytes) ||
      !Add(whole_bytes, companion_bytes, &both)) {
    return false;
  }
  const uint64_t words = position_ + kTextureHeaderBytes + both;
  if (!view_.Has(words, kImageSizeWordsBytes)) {
    if (trusted) {
      search_.NoteError(TruncatedMessage(view_, "tile size words", words, kImageSizeWordsBytes));
    }
    return false;
  }
  const uint32_t tile_width = view_.U32(words);
  const uint32_t tile_height = view_.U32(words + 4);
  const uint32_t tile_format = view_.U32(words + 8);
  if (!trusted && tile_format != texture_->texture_format) return false;
  const uint64_t maps = words_[0] / kTilesPerMap;
  uint64_t tiles;
  const uint64_t tiles_start = words + kImageSizeWordsBytes;
  if (!TileBytes(maps, tile_width, tile_height, b, &tiles) || !view_.Has(tiles_start, tiles) ||
      !CountIsSane(words_[0], view_)) {
    if (trusted) {
      search_.NoteError(
          Format("%u tiles of %u x %u pixels at position %llu do not fit in the "
                 "file of %llu bytes",
                 words_[0], tile_width, tile_height, static_cast<ull>(tiles_start),
                 static_cast<ull>(view_.size())));
    }
    return false;
  }
  if (!search_.Try(tiles_start + tiles, trusted)) return false;
  uint64_t at = position_ + kTextureHeaderBytes;
  AppendImages(&texture_->maps, 1, whole, b, &at);
  AppendImages(&texture_->companions, 1, companion, b, &at);
  texture_->has_tiles = true;
  texture_->tiles_position = words;
  texture_->tile_width = tile_width;
  texture_->tile_height = tile_height;
  texture_->tile_format = tile_format;
  LayOutTiles(texture_, maps, tiles_start);
  texture_->end = tiles_start + tiles;
  *node_start = texture_->end;
  return true;
}

Status TextureBlockReader::ReadNational(uint64_t* node_start) {
  if (Status status = ReadWords(5); !status) return status;
  texture_->has_image_header = true;
  const uint64_t w = words_[2];
  const uint64_t h = words_[3];
  texture_->width = words_[2];
  texture_->height = words_[3];
  if (words_[0] % kTilesPerMap != 0) {
    return FailureText(
        Format("NATIONAL texture block: tile count %u at position %llu is no multiple of 16",
               words_[0], static_cast<ull>(position_)));
  }
  const std::string what = Format("whole map %u x %u, %u tiles", words_[2], words_[3], words_[0]);

  // The .ter file's second map is the whole map.
  if (hints_ != nullptr && hints_->maps.size() >= 2) {
    const TextureMapHint& hint = hints_->maps[1];
    const int64_t tile = TileInterior(hint.pixels_per_grid, 1);
    const int64_t companion_tile = TileInterior(hint.pixels_per_grid / 2, 1);
    if (tile > 0 && hint.width % tile == 0) {
      if (companion_tile > 0) {
        const uint64_t side = static_cast<uint64_t>(BorderedSide(hint.width, tile));
        const uint64_t companion_side =
            static_cast<uint64_t>(BorderedSide(hint.companion_width, companion_tile));
        if (TryNational({w, side}, {w / 2, companion_side}, true, node_start)) {
          return Found("map sizes from the .ter file");
        }
      }
    } else if (TryNational({w, hint.height}, {w / 2, hint.companion_height}, true, node_start)) {
      return Found("map sizes from the .ter file");
    }
    search_.ForgetError();
  }

  if (TryNational({w, h}, {w / 2, h / 2}, true, node_start)) {
    return Found("as the size words say");
  }
  if (TryNational({w, h}, {w / 2, h}, false, node_start)) return Found("companion of full height");
  const uint64_t b = texture_->bytes_per_pixel;
  if (w == h) {
    for (const Bordering& border : BorderingsOf(w, view_.size())) {
      const uint64_t companion_grid = border.pixels_per_grid / 2;
      if (companion_grid == 0) continue;
      for (uint64_t tiles = 0;; ++tiles) {
        const uint64_t rows = tiles * static_cast<uint64_t>(BorderedTileSide(
                                          static_cast<int64_t>(companion_grid), 1));
        uint64_t bytes;
        if (!Mul3(w * border.side + (w / 2) * rows, b, 1, &bytes) ||
            !view_.Has(position_ + kTextureHeaderBytes, bytes)) {
          break;
        }
        if (TryNational({w, border.side}, {w / 2, rows}, false, node_start)) {
          return Found(Format(
              "bordered whole map of %llu tiles of %llu pixels a side",
              static_cast<ull>(border.tiles),
              static_cast<ull>(TileInterior(static_cast<int64_t>(border.pixels_per_grid), 1))));
        }
      }
    }
  }
  if (w >= 2) {
    for (uint64_t rows = 0;; ++rows) {
      uint64_t bytes;
      if (!Mul3(w * h + (w / 2) * rows, b, 1, &bytes) ||
          !view_.Has(position_ + kTextureHeaderBytes, bytes)) {
        break;
      }
      if (TryNational({w, h}, {w / 2, rows}, false, node_start)) {
        return Found(Format("companion of %llu rows", static_cast<ull>(rows)));
      }
    }
  }
  return FailureText(NotFound(what));
}

}  // namespace

Status ReadTextureBlockAndNodes(const ByteView& view, uint64_t position, uint32_t terrain_type,
                                uint32_t geometry_count, const TextureMapHints* hints,
                                TextureBlock* texture, std::vector<TrnNode>* nodes,
                                uint64_t* node_start) {
  TextureBlockReader reader(view, position, geometry_count, hints, texture, nodes);
  return reader.Read(terrain_type, node_start);
}

}  // namespace dunecast
