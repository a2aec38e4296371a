/*
 * Replays the texture stage's loads of a TerrainSpec's maps and companion images, in the order
 * each terrain type's stage uses, and stops at the first refusal, keeping its message. StageMirror
 * does each load: it reads the image, applies the size test chosen by Sides, the 16-bit depth test
 * and the bordered-shape test. It keeps its own copy of every record's PixelsPerGrid, which a
 * bordered companion's load halves for every later load of that record. CheckTrack, CheckPaged and
 * CheckTiled fix the order and the arguments, and FirstTextureStageError picks one by terrain type
 * and gives it one StageMirror.
 */
#include "import/texture_map_check.h"

#include <vector>

#include "base/format.h"
#include "image/tga_image.h"
#include "texture/texture_map_loading.h"

namespace dunecast {

namespace {

// Which sides of an image the size test covers: none, the width only (where too small counts only
// for an unbordered image), or both width and height.
enum class Sides { kNone, kWidth, kBoth };

// The stage's loads, each against the record's PixelsPerGrid as the build holds it then: a
// companion's load halves it for good when the maps are bordered.
class StageMirror {
 public:
  // Copies each record's PixelsPerGrid, so that a bordered companion's load can halve this copy
  // while the spec itself stays unchanged.
  explicit StageMirror(const TerrainSpec& spec) : spec_(spec) {
    for (const TextureMapRecord& record : spec.TextureMapFiles) {
      pixels_per_grid_.push_back(record.PixelsPerGrid);
    }
  }

  // The stage's bordering decision on the first map's header; false after an error.
  bool FirstHeaderBordered(size_t map, int cells_per_tile, bool* bordered) {
    TgaHeader header;
    if (!ReadTgaHeaderFile(spec_.TextureMapFiles[map].OpenPath, &header)) {
      return Fail("error while reading %s", spec_.TextureMapFiles[map].Path);
    }
    *bordered = IsBorderedWidth(header.ImageWidth, pixels_per_grid_[map], cells_per_tile);
    return true;
  }

  // One LoadTextureMap; |bordered| < 0: decided by the image's own width.
  bool Load(size_t map, bool companion, Sides sides, int bordered, int cells_per_tile) {
    const TextureMapRecord& record = spec_.TextureMapFiles[map];
    const std::string path = companion ? CompanionPath(record.Path) : record.Path;
    if (!LoadTga(companion ? CompanionPath(record.OpenPath) : record.OpenPath, image_)) {
      return Fail("error while reading %s", path);
    }
    const int width = image_.Width(), height = image_.Height();
    // An explicit |bordered| of 0 or 1 is the one decision taken from the first map's header and
    // applied to every map; a negative one is decided again for each image.
    const bool is_bordered = bordered < 0
                                 ? IsBorderedWidth(width, pixels_per_grid_[map], cells_per_tile)
                                 : bordered != 0;
    // Example: CoverageInGrids 16 at 8 pixels per grid cell expects 128 pixels; with kWidth, an
    // unbordered 120-wide image is too small, and any 130-wide image is too large.
    const int64_t expected = static_cast<int64_t>(record.CoverageInGrids) * pixels_per_grid_[map];
    const bool too_small = sides == Sides::kBoth
                               ? expected > width || expected > height
                               : sides == Sides::kWidth && !is_bordered && expected > width;
    const bool too_large = sides == Sides::kBoth ? expected < width || expected < height
                                                 : sides == Sides::kWidth && expected < width;
    if (too_small) return Fail("texture map too small: %s", path);
    if (too_large) return Fail("texture map too large: %s", path);
    // Only a 16-bit image is refused here, and only when the spec asks for another depth with the
    // 888 or Fif format.
    if (image_.PixelDepth() == 16 && image_.PixelDepth() != spec_.TextureBits &&
        (spec_.TextureFormat == kTexture888 || spec_.TextureFormat == kTextureFif)) {
      return Fail("unsupported pixel depth in %s", path);
    }
    if (!is_bordered) return true;
    // The halving stays in pixels_per_grid_ for this record, so every later load of it is tested
    // at half: 8 becomes 4, and the companion's width must then be a bordered width for 4.
    if (companion) pixels_per_grid_[map] /= 2;
    if (width != height || !IsBorderedWidth(width, pixels_per_grid_[map], cells_per_tile)) {
      return Fail("invalid bordered texture map: %s", path);
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const char* format, const std::string& path) {
    error_ = Format(format, path.c_str());
    return false;
  }

  const TerrainSpec& spec_;
  std::vector<int32_t> pixels_per_grid_;
  TgaImage image_;
  std::string error_;
};

// Bordered or not is decided once, from map 0's header at one cell per tile, and used for all
// maps; every map is loaded before any companion, and an empty list loads nothing.
bool CheckTrack(const TerrainSpec& spec, StageMirror& stage) {
  const size_t count = spec.TextureMapFiles.size();
  bool bordered = false;
  if (count == 0) return true;
  if (!stage.FirstHeaderBordered(0, 1, &bordered)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!stage.Load(i, false, Sides::kWidth, bordered, 1)) return false;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!stage.Load(i, true, Sides::kWidth, bordered, 1)) return false;
  }
  return true;
}

// Paged maps have no companions: each map must match the expected size on both sides, and each is
// judged bordered or not by its own width.
bool CheckPaged(const TerrainSpec& spec, StageMirror& stage) {
  for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
    if (!stage.Load(i, false, Sides::kBoth, -1, 1)) return false;
  }
  return true;
}

// A national terrain's record 1 is loaded first, map then companion, with no size test; then each
// map is followed at once by its companion, bordered as decided from map 0's header at four cells
// per tile.
bool CheckTiled(const TerrainSpec& spec, StageMirror& stage) {
  const size_t national = spec.NationalTerrain ? 1 : 0;
  const size_t count = spec.TextureMapFiles.size();
  if (count < 2 * national) return true;  // refused when the specifier was read
  if (national != 0) {
    TgaHeader header;
    // Decided from record 1's own header with the spec's PixelsPerGrid; a header that cannot be
    // read counts as not bordered.
    const bool whole_bordered =
        ReadTgaHeaderFile(spec.TextureMapFiles[1].OpenPath, &header) &&
        IsBorderedWidth(header.ImageWidth, spec.TextureMapFiles[1].PixelsPerGrid, 1);
    if (!stage.Load(1, false, Sides::kNone, -1, 1) ||
        !stage.Load(1, true, Sides::kNone, whole_bordered, 1)) {
      return false;
    }
  }
  // An empty map list ends here, before map 0's header would be read.
  if (count == national) return true;
  bool bordered = false;
  if (!stage.FirstHeaderBordered(0, 4, &bordered)) return false;
  // With a national terrain the loop stops at count - 1, so the last record is not loaded here.
  for (size_t i = 0; i < count - national; ++i) {
    if (!stage.Load(i, false, Sides::kWidth, bordered, 4) ||
        !stage.Load(i, true, Sides::kWidth, bordered, 4)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Every terrain type other than TRACK and PAGED is checked as tiled; an empty string means each
// load would pass.
std::string FirstTextureStageError(const TerrainSpec& spec) {
  StageMirror stage(spec);
  bool ok = true;
  switch (spec.TerrainType) {
    case kTerrainTrack:
      ok = CheckTrack(spec, stage);
      break;
    case kTerrainPaged:
      ok = CheckPaged(spec, stage);
      break;
    default:
      ok = CheckTiled(spec, stage);
      break;
  }
  return ok ? std::string() : stage.error();
}

}  // namespace dunecast
