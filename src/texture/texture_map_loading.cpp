/*
 * Loads one map from its TGA file, checks its size against its record, converts it in place to the
 * build's texture format, reverses its rows and, when bordered, rebuilds it with tile borders.
 * With a MapMemory in the context, the file's contents are hashed with everything else the pixels
 * depend on into a key; a remembered entry under that key replaces the whole load, and a fresh
 * load is remembered afterwards. LoadTextureMap reports as it goes, while LoadTextureMapQuietly
 * only fills a MapLoadReport. A TextureMapImage is reused across loads: its spare buffer and
 * Pixels trade places at each bordering.
 */
#include "texture/texture_map_loading.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/allocation.h"
#include "base/format.h"
#include "image/pixel_conversion.h"
#include "image/pixel_layouts.h"
#include "texture/texture_refusals.h"

namespace dunecast {

namespace {

// Passed to the pixel conversion and also hashed into MapKey, so changing it stops older
// remembered maps from matching.
constexpr int kAlphaThreshold = 128;

// A bordered map must be square as well as pass IsBorderedWidth at the given scale.
bool IsBorderedMap(int width, int height, int32_t pixels_per_grid, int cells_per_tile) {
  return width == height && IsBorderedWidth(width, pixels_per_grid, cells_per_tile);
}

// False, part done, when the job is asked to stop.
bool ReverseRows(uint8_t* pixels, size_t row_bytes, int height, const JobControl& job) {
  // Swaps row i with row height-1-i over the first half of the rows, so a middle row of an odd
  // height stays put (height 5 swaps 0↔4 and 1↔3). On a stop the rows are left partly reversed.
  for (int i = 0; i < height / 2; ++i) {
    if (job.StopRequested()) return false;
    std::swap_ranges(pixels + static_cast<size_t>(i) * row_bytes,
                     pixels + static_cast<size_t>(i + 1) * row_bytes,
                     pixels + static_cast<size_t>(height - 1 - i) * row_bytes);
  }
  return true;
}

// False with the error kept in |report|.
bool CheckSize(MapLoadReport& report, const MapLoad& load, bool bordered, int width, int height) {
  // Computed in 64 bits so the product cannot overflow int; for example, coverage 4 at 256 pixels
  // per grid expects 1024 pixels.
  const int64_t expected = static_cast<int64_t>(load.coverage_in_grids) * load.pixels_per_grid;
  bool too_small = false, too_large = false;
  switch (load.size_check) {
    case SizeCheck::kNone:
      return true;
    case SizeCheck::kWidth:
      // Only the width is tested here. A bordered map is never too small, since its width counts
      // border pixels that the coverage does not.
      too_small = !bordered && expected > width;
      too_large = expected < width;
      break;
    case SizeCheck::kBothSides:
      too_small = expected > width || expected > height;
      too_large = expected < width || expected < height;
      break;
  }
  // Both flags can be set under kBothSides, for example a narrow but tall map; "too small" is then
  // the error kept.
  if (too_small) {
    report.error = Refusal(kMapTooSmall, load.path.c_str());
    return false;
  }
  if (too_large) {
    report.error = Refusal(kMapTooLarge, load.path.c_str());
    return false;
  }
  return true;
}

}  // namespace

MapLoad MapOf(const TextureMapRecord& record, MapScale scale, int map_number, SizeCheck check,
              Bordering bordering, int cells_per_tile) {
  // The values follow MapLoad's field order, and pixels_per_grid fills both the size-check scale
  // and the border scale of a map.
  return {record.Path,
          record.OpenPath,
          map_number,
          check,
          bordering,
          record.CoverageInGrids,
          scale.pixels_per_grid,
          scale.pixels_per_grid,
          cells_per_tile};
}

MapLoad CompanionOf(const TextureMapRecord& record, MapScale scale, int map_number, SizeCheck check,
                    Bordering bordering, int cells_per_tile) {
  // Tested against its map's size, bordered at its own scale.
  MapLoad load = MapOf(record, scale, map_number, check, bordering, cells_per_tile);
  // The companion keeps the map's coverage and pixels_per_grid, so its size checks match the
  // map's; only its paths and the scale of its tiles change.
  load.path = record.CompanionPath;
  load.open_path = record.CompanionOpenPath;
  load.border_pixels_per_grid = scale.companion_pixels_per_grid;
  return load;
}

void MapLoadReport::ReportTo(Reporter& reporter) const {
  // The status goes out before the error. An error with a kind is reported whole, and any other
  // error only as its message.
  if (!status.empty()) reporter.ReportStatus(status);
  if (!error) return;
  if (error->kind != nullptr) {
    reporter.ReportError(*error);
  } else {
    reporter.ReportError(error->message);
  }
}

namespace {

std::string StatusLine(const MapLoad& load) {
  // Without a map number there is no status line, and callers skip empty ones.
  if (load.map_number <= 0) return {};
  return Format("Reading %s for TextureMapFile_%d", load.path.c_str(), load.map_number);
}

}  // namespace

bool LoadTextureMap(TextureContext& context, const TerrainSpec& spec, const MapLoad& load,
                    TextureMapImage& image) {
  // A stopped build reports nothing more; the status line goes out before the long read.
  if (context.job.StopRequested()) return false;
  const std::string status = StatusLine(load);
  if (!status.empty()) context.reporter.ReportStatus(status);
  MapLoadReport report;
  const bool loaded = LoadTextureMapQuietly(context, context.dither, spec, load, image, report);
  // LoadTextureMap has already sent the status before the read, so it is cleared here to keep
  // ReportTo from sending it twice.
  report.status.clear();
  report.ReportTo(context.reporter);
  return loaded;
}

namespace {

// Raised whenever loading changes the pixels it makes of a file: remembered maps of another
// version then never match.
constexpr uint32_t kMapKeyVersion = 1;
// Different seeds keep the hash of a file's bytes apart from the hash of the key bytes built from
// it.
constexpr uint64_t kMapFileSeed = 0x6d617066u;
constexpr uint64_t kMapKeySeed = 0x6d61706bu;

// Writes low then high, each as 8 little-endian bytes, for 16 bytes in all.
void StoreKeyBytes(std::vector<uint8_t>& bytes, const RecordKey& key) {
  for (const uint64_t word : {key.low, key.high}) {
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
  }
}

// The cast to unsigned makes the shifts well defined for negative values; each word takes 8
// little-endian bytes.
void StoreWord(std::vector<uint8_t>& bytes, int64_t value) {
  for (int b = 0; b < 8; ++b)
    bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b)));
}

// Everything the pixels of a load depend on besides the file: the texture format, the palette
// (both its colours and its nearest-colour tables), and the sizes and borders of the load.
RecordKey MapKey(const RecordKey& file, const TerrainSpec& spec, const MapLoad& load,
                 const ColorMap* map) {
  // The version comes first, so raising kMapKeyVersion changes every key.
  std::vector<uint8_t> bytes;
  StoreWord(bytes, kMapKeyVersion);
  StoreKeyBytes(bytes, file);
  for (const int64_t word :
       {int64_t{spec.TextureFormat}, int64_t{spec.TextureBits}, int64_t{spec.TextureBytesPerPixel},
        static_cast<int64_t>(load.size_check), static_cast<int64_t>(load.bordering),
        int64_t{load.coverage_in_grids}, int64_t{load.pixels_per_grid},
        int64_t{load.border_pixels_per_grid}, int64_t{load.cells_per_tile},
        int64_t{kAlphaThreshold}, int64_t{kKeyColor}}) {
    StoreWord(bytes, word);
  }
  // The presence flag keeps a build without a palette from hashing like one whose palette fields
  // happen to be absent.
  StoreWord(bytes, map != nullptr ? 1 : 0);
  if (map != nullptr) {
    StoreWord(bytes, map->FirstIndex);
    StoreWord(bytes, map->ColorCount);
    StoreKeyBytes(bytes, HashRecordBytes({&map->Colors[0][0], sizeof map->Colors}));
    StoreKeyBytes(bytes, HashRecordBytes(map->Lookup555));
    StoreKeyBytes(bytes, HashRecordBytes(map->Lookup565));
  }
  // The key is the hash of all the bytes above, under the key seed.
  return HashRecordBytes(bytes, kMapKeySeed);
}

// A remembered map: its width and height after the borders, the file's header, its pixels.
constexpr size_t kMapEntryHead = 8 + kTgaHeaderSize;

std::vector<uint8_t> EncodeMap(const TextureMapImage& image, const uint8_t* file_header,
                               size_t pixel_bytes) {
  // Entry layout: bytes 0 to 3 hold the width and bytes 4 to 7 the height, both little-endian,
  // followed by the file's TGA header and then the pixels. A 512 x 512 map at 2 bytes per pixel
  // has 524288 bytes of pixels after the head.
  std::vector<uint8_t> entry(kMapEntryHead + pixel_bytes);
  for (int b = 0; b < 4; ++b) {
    entry[static_cast<size_t>(b)] =
        static_cast<uint8_t>(static_cast<uint32_t>(image.width) >> (8 * b));
    entry[static_cast<size_t>(4 + b)] =
        static_cast<uint8_t>(static_cast<uint32_t>(image.height) >> (8 * b));
  }
  std::memcpy(entry.data() + 8, file_header, kTgaHeaderSize);
  std::memcpy(entry.data() + kMapEntryHead, image.tga.Pixels.data(), pixel_bytes);
  return entry;
}

bool DecodeMap(std::span<const uint8_t> entry, int bytes_per_pixel, TextureMapImage& image) {
  if (entry.size() < kMapEntryHead) return false;
  uint32_t width = 0, height = 0;
  // Going from byte 3 down to byte 0 with shifts rebuilds the little-endian values EncodeMap
  // wrote.
  for (int b = 3; b >= 0; --b) {
    width = width << 8 | entry[static_cast<size_t>(b)];
    height = height << 8 | entry[static_cast<size_t>(4 + b)];
  }
  // The 64-bit product cannot wrap for large sizes. An entry must be exactly head plus pixels, so
  // truncated or padded entries, like those with an undecodable header, fall back to loading the
  // file.
  const uint64_t pixel_bytes = uint64_t{width} * height * static_cast<uint64_t>(bytes_per_pixel);
  if (width > INT32_MAX || height > INT32_MAX || entry.size() - kMapEntryHead != pixel_bytes ||
      !DecodeTgaHeader(entry.data() + 8, kTgaHeaderSize, &image.tga.Header)) {
    return false;
  }
  if (!TryGrow([&] { image.tga.Pixels.resize(static_cast<size_t>(pixel_bytes)); })) return false;
  std::memcpy(image.tga.Pixels.data(), entry.data() + kMapEntryHead,
              static_cast<size_t>(pixel_bytes));
  // Entries hold no alpha plane, so one left in this reused image by an earlier map is dropped.
  image.tga.AlphaPlane.clear();
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return true;
}

bool LoadAndConvert(const TextureContext& context, DitherScratch& dither, const TerrainSpec& spec,
                    const MapLoad& load, const std::shared_ptr<const SharedInput>& file,
                    TextureMapImage& image, MapLoadReport& report);

}  // namespace

bool LoadTextureMapQuietly(const TextureContext& context, DitherScratch& dither,
                           const TerrainSpec& spec, const MapLoad& load, TextureMapImage& image,
                           MapLoadReport& report) {
  // The report is reset on every call, so nothing from an earlier map's load survives.
  report = {};
  const JobControl& job = context.job;
  // A stopped build reports nothing more.
  if (job.StopRequested()) return false;
  report.status = StatusLine(load);
  image.width = image.height = 0;
  // With no InputFiles the file is opened here. A null file skips the memory, and LoadAndConvert
  // then reports the map as unreadable.
  const std::shared_ptr<const SharedInput> file = OpenInput(context.inputs, load.open_path);
  std::optional<RecordKey> content;
  if (context.maps != nullptr && file) {
    // When hashing yields no key, the map is loaded and not remembered.
    content = HashInput(*file, kMapFileSeed, job);
    if (content && DecodeMap(context.maps->Recall(MapKey(*content, spec, load, context.color_map)),
                             spec.TextureBytesPerPixel, image)) {
      return true;
    }
  }
  if (!LoadAndConvert(context, dither, spec, load, file, image, report)) return false;
  // Remembered only when the file read the same after its load as before: one saved meanwhile
  // (an editor in a live loop) would otherwise be remembered under the other version's key.
  uint8_t header[kTgaHeaderSize] = {};
  // The header stored in the entry is read back from the file's start, and the file is hashed
  // again so the entry is kept only under the key of the bytes actually loaded.
  if (content && file->ReadAt(0, header, sizeof header) == sizeof header &&
      HashInput(*file, kMapFileSeed, job) == content) {
    const RecordKey key = MapKey(*content, spec, load, context.color_map);
    const size_t pixel_bytes = static_cast<size_t>(image.width) *
                               static_cast<size_t>(image.height) *
                               static_cast<size_t>(spec.TextureBytesPerPixel);
    // EncodeMap copies pixel_bytes out of Pixels, so a buffer shorter than width x height x bytes
    // per pixel is never remembered.
    if (pixel_bytes <= image.tga.Pixels.size()) {
      context.maps->Remember(key, EncodeMap(image, header, pixel_bytes));
    }
  }
  return true;
}

namespace {

bool LoadAndConvert(const TextureContext& context, DitherScratch& dither, const TerrainSpec& spec,
                    const MapLoad& load, const std::shared_ptr<const SharedInput>& file,
                    TextureMapImage& image, MapLoadReport& report) {
  const char* path = load.path.c_str();
  const JobControl& job = context.job;
  // On a stop nothing is reported, even though the load failed.
  if (!file || !LoadTga(*file, image.tga, job)) {
    if (job.StopRequested()) return false;
    report.error = Refusal(kMapUnreadable, path);
    return false;
  }
  const int width = image.tga.Width(), height = image.tga.Height();
  bool bordered = load.bordering == Bordering::kTiles;
  // For kIfWidthFits the map's own width decides whether it is bordered, before the size check
  // uses that answer.
  if (load.bordering == Bordering::kIfWidthFits) {
    bordered = IsBorderedWidth(width, load.pixels_per_grid, load.cells_per_tile);
  }
  if (!CheckSize(report, load, bordered, width, height)) return false;

  uint8_t* pixels = image.tga.Pixels.data();
  const int depth = image.tga.PixelDepth();
  // Conversion runs in place only when the file's depth differs from the build's, with pitches of
  // width pixels in the same buffer.
  if (depth != spec.TextureBits) {
    // 16-bit pixels convert only to 555, 565 and 8; kept as they are they would be read
    // as pixels of three bytes.
    if (depth == 16 && (spec.TextureFormat == kTexture888 || spec.TextureFormat == kTextureFif)) {
      report.error = Refusal(kMapDepthUnsupported, path);
      return false;
    }
    // FIF pixels are red, green and blue bytes as read: 32-bit maps keep them as they are.
    if (spec.TextureFormat != kTextureFif &&
        !ConvertPixels(dither,
                       {.destination = pixels,
                        .source = pixels,
                        .width = width,
                        .height = height,
                        .destination_pitch = width,
                        .source_pitch = width,
                        .destination_layout = TextureFormatLayout(spec.TextureFormat),
                        .source_layout = depth == 16 ? PixelLayout::k555 : PixelLayout::k888,
                        .dither = true,
                        .map = context.color_map,
                        .alpha_threshold = kAlphaThreshold,
                        .color_key = kKeyColor},
                       job)) {
      if (job.StopRequested()) return false;
      // A dither that could not run (or an 8-bit build without its palette) would leave
      // pixels of the wrong size.
      report.error = Failure("could not convert %s to the texture format", path);
      return false;
    }
  }
  // The row length uses the build's bytes per pixel, matching the pixels after conversion.
  if (!ReverseRows(pixels, static_cast<size_t>(width) * spec.TextureBytesPerPixel, height, job)) {
    return false;
  }
  // The size is set before bordering because AddTileBorders reads it from the image.
  image.width = width;
  image.height = height;

  if (!bordered) return true;
  // Tested at border_pixels_per_grid, which for a companion differs from the scale its size check
  // used.
  if (!IsBorderedMap(width, height, load.border_pixels_per_grid, load.cells_per_tile)) {
    report.error = Refusal(kMapBorderInvalid, path);
    return false;
  }
  if (!AddTileBorders(image, load.border_pixels_per_grid, load.cells_per_tile,
                      spec.TextureBytesPerPixel, job)) {
    if (job.StopRequested()) return false;
    report.error = Failure("could not allocate memory for the tiles of %s", path);
    return false;
  }
  return true;
}

}  // namespace

bool AddTileBorders(TextureMapImage& image, int32_t pixels_per_grid, int cells_per_tile,
                    int bytes_per_pixel, const JobControl& job) {
  const int width = image.width, height = image.height;
  // Fails before touching anything, so the map stays as loaded.
  if (bytes_per_pixel <= 0 || !IsBorderedMap(width, height, pixels_per_grid, cells_per_tile)) {
    return false;
  }
  // With interior T, a W-wide map has W/T tiles, each T plus border pixels wide. For example, a
  // 512-wide map with T = 64 has 8 tiles; with a pixel on each side each tile is 66 wide and the
  // side is 528.
  const int64_t interior = TileInterior(pixels_per_grid, cells_per_tile);
  const int64_t tiles = width / interior;
  const int64_t tile = interior + kTileBorderPixels;
  const int64_t side = tiles * tile;
  const size_t bytes = static_cast<size_t>(bytes_per_pixel);
  const size_t source_row_bytes = static_cast<size_t>(width) * bytes;
  const size_t row_bytes = static_cast<size_t>(side) * bytes;
  const size_t needed = row_bytes * static_cast<size_t>(side);
  // A side beyond int's range is refused before any allocation.
  if (side > INT32_MAX) return false;
  // The new pixels go into spare, and Pixels is left alone until the swap, so a failed allocation
  // or a stop leaves the map unchanged.
  if (!TryGrow([&] { image.spare.resize(needed); })) return false;

  const uint8_t* source = image.tga.Pixels.data();
  uint8_t* target = image.spare.data();
  // Position p of a bordered row or column, in tile j at offset i, comes from source
  // position j x T + i - 1, wrapped around the source's edge.
  const auto source_index = [interior, tile](int64_t p, int64_t extent) {
    const int64_t j = p / tile, i = p % tile;
    return ((j * interior + i - 1) % extent + extent) % extent;
  };
  // Rows are mapped through source_index. Within a row, each tile copies its left neighbour pixel,
  // its T interior pixels and its right neighbour pixel, with the same wrap around the width.
  for (int64_t row = 0; row < side; ++row) {
    if (job.StopRequested()) return false;
    const uint8_t* from =
        source + static_cast<size_t>(source_index(row, height)) * source_row_bytes;
    uint8_t* to = target + static_cast<size_t>(row) * row_bytes;
    for (int64_t j = 0; j < tiles; ++j) {
      const int64_t first = j * interior;
      const int64_t left = (first - 1 + width) % width, right = (first + interior) % width;
      uint8_t* out = to + static_cast<size_t>(j * tile) * bytes;
      std::memcpy(out, from + static_cast<size_t>(left) * bytes, bytes);
      std::memcpy(out + bytes, from + static_cast<size_t>(first) * bytes,
                  static_cast<size_t>(interior) * bytes);
      std::memcpy(out + static_cast<size_t>(interior + 1) * bytes,
                  from + static_cast<size_t>(right) * bytes, bytes);
    }
  }
  // After the swap, the old pixel buffer becomes the spare for the next map.
  image.tga.Pixels.swap(image.spare);
  image.width = image.height = static_cast<int>(side);
  return true;
}

}  // namespace dunecast
