#include "inspect/texture_map_hints.h"

#include "base/ascii.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

// Width and height from an image's TGA header (little-endian words at bytes 12 and 14);
// false when there is none.
bool ReadImageSize(const std::string& path, uint32_t* width, uint32_t* height) {
  const Result<std::vector<uint8_t>> bytes = ReadFilePrefix(path, 18);
  if (!bytes || bytes->size() < 18) return false;
  *width = LoadU16(bytes->data() + 12);
  *height = LoadU16(bytes->data() + 14);
  return true;
}

}  // namespace

Result<TextureMapHints> LoadTextureMapHints(const std::string& ter_path) {
  const Result<std::string> text = ReadFileText(ter_path);
  if (!text) return Failure("cannot read the specifier %s", ter_path.c_str());
  const Profile profile = Profile::Parse(*text);
  TextureMapHints hints;
  const char* kMain = "ElevationData";
  std::string prefix = profile.GetString(kMain, "TextureMapPath", "none");
  if (EqualsIgnoreCase(prefix, "NONE")) prefix.clear();
  const int32_t count = profile.GetInt(kMain, "TotalTextureMapFiles", -1);
  const std::string directory = DirectoryPrefix(ter_path);
  // A .ter file names at most a few hundred maps; a larger count is not worth following.
  for (int32_t n = 1; n <= count && n <= 4096; ++n) {
    const std::string section = Format("TextureMapFile_%d", n);
    TextureMapHint hint;
    hint.pixels_per_grid = profile.GetInt(section, "PixelsPerGrid", -1);
    const std::string path = prefix + profile.GetString(section, "Name", "NONE");
    const std::string opened = ResolveAgainst(directory, NativePath(path));
    ReadImageSize(opened, &hint.width, &hint.height);
    const std::string companion =
        ResolveAgainst(directory, NativePath(ReplaceFileExtension(path, "a.tga")));
    hint.has_companion = ReadImageSize(companion, &hint.companion_width, &hint.companion_height);
    hints.maps.push_back(hint);
  }
  return hints;
}

}  // namespace dunecast
