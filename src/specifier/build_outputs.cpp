/*
 * Derives the two files a build writes from the specifier's own path, and refuses a build whose
 * specifier or inputs are one of them. LogPathFor and TrnPathFor supply those paths to both
 * checks. Every comparison goes through SameFile and returns the first match as a refusal. The
 * inputs check tests each elevation grid, then each map and its companion, then, for an 8-bit
 * build only, each palette sample.
 */
#include "specifier/build_outputs.h"

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "specifier/specifier_refusals.h"

namespace dunecast {

std::string LogPathFor(std::string_view ter_path) {
  return DirectoryPrefix(ter_path) + "dunecast.log";
}

std::string TrnPathFor(std::string_view ter_path) {
  return ReplaceFileExtension(ter_path, ".trn");
}

Status CheckSpecifierIsNoBuildOutput(const std::string& ter_path) {
  // The log is tested before the .trn, so a path that is both is reported as the log.
  if (SameFile(ter_path, LogPathFor(ter_path))) {
    return Refusal(kSpecifierIsLog, ter_path.c_str());
  }
  const std::string trn = TrnPathFor(ter_path);
  if (SameFile(ter_path, trn)) {
    // The message names both the specifier and the .trn that would replace it.
    return Refusal(kSpecifierIsOutput, ter_path.c_str(), trn.c_str());
  }
  return Ok();
}

Status CheckInputsAreNoBuildOutput(const TerrainSpec& spec,
                                   const std::vector<std::string>& sample_paths) {
  const std::string log = LogPathFor(spec.TerPath);
  const std::string trn = TrnPathFor(spec.TerPath);
  // Compares the path as opened against the outputs, but reports the path as the specifier wrote
  // it, together with its key.
  const auto refused = [&](const std::string& path, const std::string& open_path,
                           const std::string& key) -> Status {
    if (SameFile(open_path, log)) {
      return Refusal(kInputIsLog, spec.TerPath.c_str(), path.c_str(), key.c_str());
    }
    if (SameFile(open_path, trn)) {
      return Refusal(kInputIsOutput, spec.TerPath.c_str(), path.c_str(), key.c_str());
    }
    return Ok();
  };
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& grid = spec.ElevationFiles[i];
    // Keys count from 1, so the first grid is reported as ElevationFile_1, the name of its
    // section.
    const Status status = refused(grid.Path, grid.OpenPath, Format("ElevationFile_%zu", i + 1));
    if (!status) return status;
  }
  for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
    const TextureMapRecord& map = spec.TextureMapFiles[i];
    const std::string key = Format("TextureMapFile_%zu", i + 1);
    Status status = refused(map.Path, map.OpenPath, key);
    // The companion is tested only while the map itself passed, and a failure on it reports the
    // map's key.
    if (status) status = refused(map.CompanionPath, map.CompanionOpenPath, key);
    if (!status) return status;
  }
  // Only an 8-bit build reads its palette's samples.
  if (spec.TextureFormat != kTexture8) return Ok();
  for (const std::string& sample : sample_paths) {
    // Samples arrive as the specifier names them, so each one is resolved against the .ter
    // directory before it is compared; the key is the palette's section name followed by "
    // sample".
    const Status status =
        refused(sample, ResolveAgainst(spec.TerDirectory, sample), spec.Palette.Name + " sample");
    if (!status) return status;
  }
  return Ok();
}

}  // namespace dunecast
