#include "texture/texture_stages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "format/texture_block_layout.h"
#include "image/pixel_layouts.h"
#include "image/tga_image.h"
#include "specifier/specifier_refusals.h"
#include "texture/texture_map_loading.h"
#include "texture/texture_placement.h"
#include "texture/texture_propagation.h"
#include "texture/texture_refusals.h"

namespace dunecast {

namespace {

// Lays out the texture block: words, whole images, rows and tiles. The output reports a
// failed write; the stage only stops.
class BlockWriter {
 public:
  BlockWriter(TextureBlockOutput& out, int texture_format, const JobControl& job)
      : out_(out), bytes_(TextureFormatBytes(texture_format)), job_(job) {}

  // Each word as its low 32 bits; a layout writes at most five at once.
  bool Words(std::initializer_list<int64_t> words) {
    std::array<uint32_t, 5> stored;
    size_t count = 0;
    for (const int64_t word : words) stored.at(count++) = static_cast<uint32_t>(word);
    return out_.WriteWords(std::span<const uint32_t>(stored.data(), count));
  }

  // |rows| rows of |columns| pixels from (x, y) on, row after row. Pixels outside the image
  // are written as 0. False when a write fails or the job is asked to stop.
  bool Region(const TextureMapImage& image, int64_t x, int64_t y, int64_t columns, int64_t rows) {
    if (columns <= 0 || rows <= 0 || bytes_ == 0) return true;
    const size_t row_bytes = static_cast<size_t>(columns) * bytes_;
    const int64_t first = std::clamp<int64_t>(-x, 0, columns);
    const int64_t end = std::clamp<int64_t>(image.width - x, first, columns);
    const bool whole_rows = first == 0 && end == columns;
    for (int64_t r = y; r < y + rows; ++r) {
      if (job_.StopRequested()) return false;
      const bool inside = r >= 0 && r < image.height && first < end;
      const uint8_t* from = inside
                                ? image.tga.Pixels.data() +
                                      (static_cast<size_t>(r) * static_cast<size_t>(image.width) +
                                       static_cast<size_t>(x + first)) *
                                          bytes_
                                : nullptr;
      if (inside && whole_rows) {
        if (!out_.WritePixels(from, row_bytes)) return false;
        continue;
      }
      row_.assign(row_bytes, 0);
      if (inside) {
        std::memcpy(row_.data() + static_cast<size_t>(first) * bytes_, from,
                    static_cast<size_t>(end - first) * bytes_);
      }
      if (!out_.WritePixels(row_.data(), row_bytes)) return false;
    }
    return true;
  }

  bool Image(const TextureMapImage& image) {
    return Region(image, 0, 0, image.width, image.height);
  }

  // Every row of the image, last row first, each |columns| pixels long.
  bool RowsLastFirst(const TextureMapImage& image, int64_t columns) {
    for (int64_t r = image.height - 1; r >= 0; --r) {
      if (!Region(image, 0, r, columns, 1)) return false;
    }
    return true;
  }

  // The tiles of a map, tile rows then tile columns, each |rows| rows of |columns| pixels.
  bool Tiles(const TextureMapImage& image, int64_t columns, int64_t rows) {
    for (int64_t a = 0; a < kTilesAcross; ++a) {
      for (int64_t b = 0; b < kTilesAcross; ++b) {
        if (!Region(image, b * columns, a * rows, columns, rows)) return false;
      }
    }
    return true;
  }

 private:
  TextureBlockOutput& out_;
  int bytes_;
  const JobControl& job_;
  std::vector<uint8_t> row_;
};

// Loads the maps of a stage on the pool, as many at once as it has threads, each thread
// dithering through a scratch of its own, and hands them to the stage in order, each after its
// reports: the stage reports, writes and places as it would loading them one by one. Error
// diffusion runs through one map on one thread, so its pixels do not depend on the thread.
class MapQueue {
 public:
  MapQueue(TextureContext& context, const TerrainSpec& spec, std::vector<MapLoad> loads)
      : context_(context), spec_(spec), loads_(std::move(loads)), threads_(context.pool) {
    const int threads = threads_->Threads();
    const size_t window = std::clamp<size_t>(
        loads_.size(), 1, std::min(static_cast<size_t>(threads), context.maps_at_once));
    images_.resize(window);
    reports_.resize(window);
    loaded_.resize(window);
    spare_scratch_.resize(static_cast<size_t>(threads - 1));  // worker 0 has the build's
  }

  // The next map, after its reports; null after an error has been reported, or when the job
  // was asked to stop (nothing reported then). Valid until the next call.
  TextureMapImage* Next() {
    if (next_ >= loads_.size()) return nullptr;
    if (next_ == batch_end_) LoadBatch();
    const size_t slot = next_++ - batch_begin_;
    reports_[slot].ReportTo(context_.reporter);
    return loaded_[slot] != 0 ? &images_[slot] : nullptr;
  }

 private:
  void LoadBatch() {
    batch_begin_ = next_;
    batch_end_ = std::min(loads_.size(), next_ + images_.size());
    threads_->ForEach(batch_end_ - batch_begin_, 1, [this](size_t begin, size_t end, int worker) {
      DitherScratch& dither =
          worker == 0 ? context_.dither : spare_scratch_[static_cast<size_t>(worker - 1)];
      for (size_t i = begin; i < end; ++i) {
        loaded_[i] = LoadTextureMapQuietly(context_, dither, spec_, loads_[batch_begin_ + i],
                                           images_[i], reports_[i])
                         ? 1
                         : 0;
      }
    });
  }

  TextureContext& context_;
  const TerrainSpec& spec_;
  const std::vector<MapLoad> loads_;
  PoolOrOneThread threads_;
  std::vector<TextureMapImage> images_;  // one per map of a batch
  std::vector<MapLoadReport> reports_;
  std::vector<uint8_t> loaded_;  // not vector<bool>: threads write neighbouring slots
  std::vector<DitherScratch> spare_scratch_;
  size_t next_ = 0;
  size_t batch_begin_ = 0;
  size_t batch_end_ = 0;
};

// The first map's header, for the size words of TRACK and tiled blocks.
bool ReadFirstHeader(TextureContext& context, const TextureMapRecord& record, TgaHeader* header) {
  const std::shared_ptr<const SharedInput> file = OpenInput(context.inputs, record.OpenPath);
  if (file && ReadTgaHeader(*file, header)) return true;
  context.reporter.ReportError(Refusal(kMapUnreadable, record.Path.c_str()));
  return false;
}

void ReportPlacing(TextureContext& context, const TextureMapRecord& record, size_t placement) {
  context.reporter.ReportStatusF("Placing %s for TexturePlacement_%d", record.Path.c_str(),
                                 static_cast<int>(placement + 1));
}

// NATIONAL's whole map: the second map and its companion, each written last row first, in
// tiles of one cell. True with |bordered| set when the map was bordered.
bool WriteWholeMap(TextureContext& context, const TerrainSpec& spec, BlockWriter& writer,
                   TextureMapImage& image, bool* bordered) {
  const TextureMapRecord& record = spec.TextureMapFiles[1];
  const MapScale scale = ScaleOf(record);
  if (!LoadTextureMap(context, spec,
                      MapOf(record, scale, 0, SizeCheck::kNone, Bordering::kIfWidthFits, 1),
                      image)) {
    return false;
  }
  int64_t width = image.tga.Width(), height = image.tga.Height();
  *bordered = IsBorderedWidth(width, record.PixelsPerGrid, 1);
  if (*bordered) {
    width += kTileBorderPixels;
    height += kTileBorderPixels;
  }
  if (!writer.Words({width, height, spec.TextureFormat}) || !writer.RowsLastFirst(image, width)) {
    return false;
  }
  context.job.Advance();
  const Bordering bordering = *bordered ? Bordering::kTiles : Bordering::kNone;
  if (!LoadTextureMap(context, spec, CompanionOf(record, scale, 0, SizeCheck::kNone, bordering, 1),
                      image) ||
      !writer.RowsLastFirst(image, width / 2)) {
    return false;
  }
  context.job.Advance();
  return true;
}

}  // namespace

uint64_t TextureWorkUnits(const TerrainSpec& spec, const TreeCounts& tree) {
  const uint64_t maps = spec.TextureMapFiles.size();
  const uint64_t placements = spec.TexturePlacements.size();
  switch (spec.TerrainType) {
    case kTerrainPaged:
      return maps + placements + (spec.UpPropagateTextures != 0 ? tree.interior_nodes : 0);
    default:  // TRACK and the tiled types load every map and its companion
      return 2 * maps + placements;
  }
}

bool BuildTrackTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out) {
  const JobControl& job = context.job;
  BlockWriter writer(out, spec.TextureFormat, job);
  const int64_t count = static_cast<int64_t>(spec.TextureMapFiles.size());
  if (!writer.Words({count, 0})) return false;
  if (count == 0) return writer.Words({0, 0, spec.TextureFormat});

  TgaHeader header;
  if (!ReadFirstHeader(context, spec.TextureMapFiles[0], &header)) return false;
  int64_t width = header.ImageWidth, height = header.ImageHeight;
  const bool bordered =
      IsBorderedWidth(width, spec.TextureMapFiles[0].PixelsPerGrid, spec.CellsPerTile);
  if (bordered) {
    width += kTileBorderPixels;
    height += kTileBorderPixels;
  }
  if (!writer.Words({width, height, spec.TextureFormat})) return false;

  // Every map, then every companion.
  const Bordering bordering = bordered ? Bordering::kTiles : Bordering::kNone;
  std::vector<MapLoad> loads;
  for (const bool companions : {false, true}) {
    for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
      const TextureMapRecord& record = spec.TextureMapFiles[i];
      const auto load_of = companions ? CompanionOf : MapOf;
      loads.push_back(load_of(record, ScaleOf(record), static_cast<int>(i + 1), SizeCheck::kWidth,
                              bordering, spec.CellsPerTile));
    }
  }
  MapQueue queue(context, spec, std::move(loads));
  for (size_t n = 0; n < 2 * spec.TextureMapFiles.size(); ++n) {
    const TextureMapImage* image = queue.Next();
    if (image == nullptr || !writer.Image(*image)) return false;
    job.Advance();
  }

  for (size_t j = 0; j < spec.TexturePlacements.size(); ++j) {
    if (job.StopRequested()) return false;
    const TexturePlacementRecord& placement = spec.TexturePlacements[j];
    ReportPlacing(context, spec.TextureMapFiles[static_cast<size_t>(placement.MapId)], j);
    PlaceTextureId(root, placement.MapId, static_cast<uint32_t>(placement.Transform),
                   static_cast<int32_t>(width), static_cast<int32_t>(height),
                   static_cast<int32_t>(width), placement.XIndex, placement.YIndex);
    job.Advance();
  }
  return true;
}

bool BuildPagedTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out) {
  const JobControl& job = context.job;
  BlockWriter writer(out, spec.TextureFormat, job);
  if (!writer.Words({0, 0})) return false;

  std::vector<MapLoad> loads;
  for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
    const TextureMapRecord& record = spec.TextureMapFiles[i];
    loads.push_back(MapOf(record, ScaleOf(record), static_cast<int>(i + 1), SizeCheck::kBothSides,
                          Bordering::kIfWidthFits, spec.CellsPerTile));
  }
  MapQueue queue(context, spec, std::move(loads));
  int32_t side = 0;
  bool placed = false;
  for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
    const TextureMapRecord& record = spec.TextureMapFiles[i];
    const TextureMapImage* loaded = queue.Next();
    if (loaded == nullptr) return false;
    const TextureMapImage& image = *loaded;
    job.Advance();
    // The map covers CoverageInGrids / 16 leaves along each side.
    const int32_t s = record.CoverageInGrids > 0
                          ? static_cast<int32_t>(static_cast<int64_t>(image.width) *
                                                 kNodeCellsAcross / record.CoverageInGrids)
                          : 0;
    for (size_t j = 0; j < spec.TexturePlacements.size(); ++j) {
      const TexturePlacementRecord& placement = spec.TexturePlacements[j];
      if (placement.MapId != static_cast<int32_t>(i)) continue;
      if (job.StopRequested()) return false;
      ReportPlacing(context, record, j);
      // A leaf whose buffer cannot be had stays without pixels; the build goes on.
      (void)PlaceTexturePixels(root, image.View(), s, placement.XIndex, placement.YIndex,
                               context.pool);
      side = s;
      placed = true;
      job.Advance();
    }
  }
  // Without a placement no leaf has a texture to build the interior textures from.
  if (spec.UpPropagateTextures != 0 && !spec.TextureMapFiles.empty() && placed) {
    PropagateTextures(root, side, context.color_map, job, context.pool);
  }
  return !job.StopRequested();
}

bool BuildTiledTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out) {
  const int national = spec.NationalTerrain ? 1 : 0;
  const int64_t tiled_maps = static_cast<int64_t>(spec.TextureMapFiles.size()) - national;
  if (tiled_maps < 0 || (national != 0 && spec.TextureMapFiles.size() < 2)) {
    context.reporter.ReportError(Refusal(kNationalNeedsTwoMaps));
    return false;
  }
  const JobControl& job = context.job;
  BlockWriter writer(out, spec.TextureFormat, job);
  if (!writer.Words({tiled_maps * kTilesPerMap, national})) return false;

  TextureMapImage image;
  bool whole_map_bordered = false;
  if (national != 0 && !WriteWholeMap(context, spec, writer, image, &whole_map_bordered)) {
    return false;
  }

  const int k = spec.CellsPerTile;
  if (tiled_maps == 0) return writer.Words({0, 0, spec.TextureFormat});
  TgaHeader header;
  if (!ReadFirstHeader(context, spec.TextureMapFiles[0], &header)) return false;
  int64_t tile_width = TileSide(header.ImageWidth, k);
  int64_t tile_height = TileSide(header.ImageHeight, k);
  const bool bordered =
      IsBorderedWidth(header.ImageWidth, spec.TextureMapFiles[0].PixelsPerGrid, k);
  if (bordered) {
    tile_width += kTileBorderPixels;
    tile_height += kTileBorderPixels;
  }
  if (!writer.Words({tile_width, tile_height, spec.TextureFormat})) return false;

  // Each map, then its companion.
  const Bordering bordering = bordered ? Bordering::kTiles : Bordering::kNone;
  std::vector<MapLoad> loads;
  for (int64_t i = 0; i < tiled_maps; ++i) {
    const TextureMapRecord& record = spec.TextureMapFiles[static_cast<size_t>(i)];
    const int number = static_cast<int>(i + 1);
    MapScale scale = ScaleOf(record);
    // With more than two maps the second is tiled too; a bordered whole map left it at its
    // companion's scale, which its tiles and their companions keep.
    if (i == 1 && whole_map_bordered) {
      scale = {scale.companion_pixels_per_grid, scale.companion_pixels_per_grid / 2};
    }
    loads.push_back(MapOf(record, scale, number, SizeCheck::kWidth, bordering, k));
    loads.push_back(CompanionOf(record, scale, number, SizeCheck::kWidth, bordering, k));
  }
  image = {};  // the whole map's buffers, no longer needed
  MapQueue queue(context, spec, std::move(loads));
  for (int64_t n = 0; n < 2 * tiled_maps; ++n) {
    const TextureMapImage* loaded = queue.Next();
    const int64_t divisor = n % 2 == 0 ? 1 : 2;  // companions' tiles are half the size
    if (loaded == nullptr || !writer.Tiles(*loaded, tile_width / divisor, tile_height / divisor)) {
      return false;
    }
    job.Advance();
  }

  // Each tile covers k x k leaves, and a map 16 x 16 leaves from its placement's position on.
  const int tiles_per_side = kMapLeavesAcross / k;
  for (int64_t i = 0; i < tiled_maps; ++i) {
    for (size_t j = 0; j < spec.TexturePlacements.size(); ++j) {
      const TexturePlacementRecord& placement = spec.TexturePlacements[j];
      if (placement.MapId != i) continue;
      if (job.StopRequested()) return false;
      ReportPlacing(context, spec.TextureMapFiles[static_cast<size_t>(i)], j);
      for (int a = 0; a < tiles_per_side; ++a) {
        for (int b = 0; b < tiles_per_side; ++b) {
          const int32_t id = TileTextureId(placement.MapId, a, b, k);
          for (int u = 0; u < k; ++u) {
            for (int v = 0; v < k; ++v) {
              PlaceTextureId(root, id, static_cast<uint32_t>(placement.Transform),
                             static_cast<int32_t>(tile_width), static_cast<int32_t>(tile_height),
                             static_cast<int32_t>(tile_width),
                             static_cast<int64_t>(k * b + v) * kNodeCellsAcross + placement.XIndex,
                             static_cast<int64_t>(k * a + u) * kNodeCellsAcross + placement.YIndex);
            }
          }
        }
      }
      job.Advance();
    }
  }
  return true;
}

}  // namespace dunecast
