#pragma once
// Where a build puts what it writes (the .trn beside the .ter, the log in its folder), and the
// refusals that keep a build from destroying what it reads.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// The log lies beside the .ter file, or in the current directory for a bare file name.
std::string LogPathFor(std::string_view ter_path);
// Replaces the extension of the file name only; appends ".trn" when the name has none.
std::string TrnPathFor(std::string_view ter_path);

// A failure when the specifier at |ter_path| is its own build's log or .trn file, which the
// build would destroy before reading it.
Status CheckSpecifierIsNoBuildOutput(const std::string& ter_path);

// Refuses a specifier that names the build's own log or .trn as an input: a grid, a map or its
// companion, or one of |sample_paths| (the palette's samples as the specifier names them;
// an 8-bit build's only).
// The build would truncate or replace the file before or while it reads it, so this is
// checked before anything is opened for writing.
Status CheckInputsAreNoBuildOutput(const TerrainSpec& spec,
                                   const std::vector<std::string>& sample_paths);

}  // namespace dunecast
