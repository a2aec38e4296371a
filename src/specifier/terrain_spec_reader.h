#pragma once
// Reading a Terrain Specifier File: parsed once into a TerrainSpec (no messages, no other
// file opened), then validated in the specifier's fixed order when the build reaches it.

#include <string>
#include <string_view>
#include <vector>

#include "base/input_files.h"
#include "base/profile.h"
#include "base/reporter.h"
#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

constexpr const char* kMainSection = "ElevationData";

// Every value of the profile that a build reads, as written, with the values that follow from
// them. Paths named in the file are opened relative to |ter_directory| (the .ter file's
// directory prefix); messages name |ter_path| and |section|.
TerrainSpec ParseTerrainSpec(const Profile& profile, const std::string& ter_path,
                             const std::string& ter_directory,
                             const std::string& section = kMainSection);

// Reads the file at |ter_path| once and parses it. Fails when the file cannot be read.
Result<TerrainSpec> LoadTerrainSpec(const std::string& ter_path);

// The specifier's checks in their fixed order, opening the grids and maps it names to test
// them. The first refusal is reported as an error; false after it.
// |inputs|: the build's input files, each opened once (null: each file opened here).
bool ValidateTerrainSpec(Reporter& reporter, const TerrainSpec& spec, InputFiles* inputs = nullptr);

// Reports "Initializing TerrainBuilder", reads the file, parses and validates it. False after
// an error has been reported ("could not open %s!" when the file cannot be read).
bool ReadTerrainSpec(Reporter& reporter, const std::string& ter_path,
                     const std::string& ter_directory, const std::string& section,
                     TerrainSpec& spec);

// The same on the text of a .ter file that has already been read; messages name |ter_path|
// as if the file had been opened there.
bool ReadTerrainSpecText(Reporter& reporter, std::string_view text, const std::string& ter_path,
                         const std::string& ter_directory, const std::string& section,
                         TerrainSpec& spec);

}  // namespace dunecast
