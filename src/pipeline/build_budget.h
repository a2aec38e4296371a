#pragma once
// What a build will need, worked out from its specifier (and the headers of its grids and
// texture maps) before anything is made for it, so that a few hundred bytes of .ter cannot
// take gigabytes of memory or write a file no reader can address. The memory figure counts
// what grows with the specifier's claims: the tree's nodes and the grids' samples for the
// whole build, then the larger of the two phases that follow each other: the Geometry blocks
// (freed once their records are written), or the textures the tree holds together with the
// largest texture map while it is worked on.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// The memory a build may take unless it is given another limit: enough for every real terrain
// (a 4096 x 4096 build with textures needs about 800 MB), and never more than the machine has.
constexpr uint64_t kDefaultMemoryBudget = uint64_t{2} << 30;
// Every position in a .trn file is a 32-bit number.
constexpr uint64_t kMaxTrnBytes = uint64_t{1} << 32;

struct BuildNeeds {
  uint64_t nodes = 0;
  uint64_t geometries = 0;
  uint64_t grid_bytes = 0;
  uint64_t tree_texture_bytes = 0;  // leaf squares of PAGED terrains and their propagation
  uint64_t map_bytes = 0;           // the largest texture map while it is loaded and bordered
  uint64_t memory_bytes = 0;
  // At least this many bytes go into the .trn: every record at its smallest, every pixel.
  uint64_t output_bytes = 0;
};

BuildNeeds EstimateBuildNeeds(const TerrainSpec& spec);

// kDefaultMemoryBudget, or the machine's physical memory when that is less.
uint64_t DefaultMemoryBudget();

// A failure that states the figure and the limit when the build needs more memory than
// |memory_limit| or would write more than a .trn can hold.
Status CheckBuildNeeds(const BuildNeeds& needs, uint64_t memory_limit);

// "1.5 GiB", "640.0 MiB", "12.0 KiB", "100 bytes".
std::string ByteSize(uint64_t bytes);

}  // namespace dunecast
