#pragma once
// A plain-words hint for each refusal of a build: what was found and what is expected.

#include <string>

#include "base/profile.h"
#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

struct HintContext {
  std::string ter_path;
  std::string ter_directory;  // the .ter's directory prefix, for the paths it names
  const Profile* profile = nullptr;
  const TerrainSpec* spec = nullptr;  // what was read before the refusal
};

// The hint for a refusal, found by its kind and made of its fields; an empty string for an
// error that names no kind.
std::string HintForRefusal(const Error& refusal, const HintContext& context);

// What a file's first bytes say it is, for a file that should be a TGA image: its size, depth
// and type, or that it is a PNG or JPEG picture, or too short.
std::string DescribeImageFile(const std::string& path);

}  // namespace dunecast
