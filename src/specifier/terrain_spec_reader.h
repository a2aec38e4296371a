#pragma once
// Reads and validates a whole Terrain Specifier File in its fixed order, before any grid is
// loaded. The first refusal ends the reading with its message reported as an error.

#include <string>
#include <string_view>

#include "base/reporter.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// |section| names the main section ("ElevationData"). Paths named in the file are opened
// relative to |ter_directory| (the .ter file's directory prefix). Reports "Initializing
// TerrainBuilder" first. False after an error has been reported.
bool ReadTerrainSpec(Reporter& reporter, const std::string& ter_path,
                     const std::string& ter_directory, const std::string& section,
                     TerrainSpec& spec);

// The same validation on the text of a .ter file that has already been read; messages name
// |ter_path| as if the file had been opened there.
bool ReadTerrainSpecText(Reporter& reporter, std::string_view text, const std::string& ter_path,
                         const std::string& ter_directory, const std::string& section,
                         TerrainSpec& spec);

}  // namespace dunecast
