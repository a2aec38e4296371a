/*
 * Collects, for each texture map record of a spec and in its order, the pixels per grid and the
 * width and height read from the TGA headers of the map and its companion. LoadTextureMapHints
 * first reads the .ter with the specifier reader.
 */
#include "check/texture_map_hints_of_specifier.h"

#include "image/tga_image.h"
#include "specifier/terrain_spec_reader.h"

namespace dunecast {

namespace {

// Width and height from an image's TGA header; false when there is none.
bool ReadImageSize(const std::string& path, uint32_t* width, uint32_t* height) {
  TgaHeader header;
  if (!ReadTgaHeaderFile(path, &header)) return false;
  *width = static_cast<uint32_t>(header.ImageWidth);
  *height = static_cast<uint32_t>(header.ImageHeight);
  return true;
}

}  // namespace

TextureMapHints TextureMapHintsOf(const TerrainSpec& spec) {
  TextureMapHints hints;
  for (const TextureMapRecord& map : spec.TextureMapFiles) {
    TextureMapHint& hint = hints.maps.emplace_back();
    hint.pixels_per_grid = map.PixelsPerGrid;
    // A failed header read leaves the hint's sizes as constructed; only the companion's result
    // sets has_companion.
    ReadImageSize(map.OpenPath, &hint.width, &hint.height);
    hint.has_companion =
        ReadImageSize(map.CompanionOpenPath, &hint.companion_width, &hint.companion_height);
  }
  return hints;
}

Result<TextureMapHints> LoadTextureMapHints(const std::string& ter_path) {
  const Result<TerrainSpec> spec = LoadTerrainSpec(ter_path);
  if (!spec) return Failure("cannot read the specifier %s", ter_path.c_str());
  return TextureMapHintsOf(*spec);
}

}  // namespace dunecast
