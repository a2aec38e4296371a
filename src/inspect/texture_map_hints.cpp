#include "inspect/texture_map_hints.h"

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"

namespace dunecast {

namespace {

// Width and height from an image's TGA header; false when there is none.
bool ReadImageSize(const std::string& path, uint32_t* width, uint32_t* height) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes || bytes->size() < 18) return false;
  *width = static_cast<uint32_t>((*bytes)[12] | (*bytes)[13] << 8);
  *height = static_cast<uint32_t>((*bytes)[14] | (*bytes)[15] << 8);
  return true;
}

}  // namespace

bool LoadTextureMapHints(const std::string& ter_path, TextureMapHints* hints, std::string* error) {
  hints->maps.clear();
  if (!FileOpensForReading(ter_path)) {
    *error = Format("cannot read the specifier %s", ter_path.c_str());
    return false;
  }
  const Profile profile = Profile::Load(ter_path);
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
    hints->maps.push_back(hint);
  }
  return true;
}

}  // namespace dunecast
