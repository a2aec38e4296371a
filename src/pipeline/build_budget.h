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
#include <vector>

#include "base/input_files.h"
#include "base/memory_limit.h"
#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// Every position in a .trn file is a 32-bit number.
constexpr uint64_t kMaxTrnBytes = uint64_t{1} << 32;

struct BuildNeeds {
  uint64_t nodes = 0;
  uint64_t geometries = 0;
  uint64_t grid_bytes = 0;
  uint64_t tree_texture_bytes = 0;  // leaf squares of PAGED terrains and their propagation
  uint64_t map_bytes = 0;           // the largest texture map while it is loaded and bordered
  // An 8-bit build's largest palette sample while it is loaded and counted, before the tree
  // is made.
  uint64_t palette_bytes = 0;
  uint64_t memory_bytes = 0;
  // At least this many bytes go into the .trn: every record at its smallest, every pixel.
  uint64_t output_bytes = 0;
};

// |samples|: an 8-bit build's palette samples as ListSampleImages names them; |inputs|: the
// build's input files, each opened once (null: each opened here).
BuildNeeds EstimateBuildNeeds(const TerrainSpec& spec, const std::vector<std::string>& samples,
                              InputFiles* inputs = nullptr);

// The palette's part alone (palette_bytes and the memory they take), which an 8-bit build
// checks before it loads its first sample: the samples are read before the rest of the
// specifier is validated.
BuildNeeds EstimatePaletteNeeds(const TerrainSpec& spec, const std::vector<std::string>& samples,
                                InputFiles* inputs = nullptr);

// How many texture maps (or palette samples) of |item_bytes| each may be worked on at once:
// the budget counts one in |needed_bytes|, so more only while |memory_limit| has room for them.
size_t ItemsAtOnceWithin(uint64_t needed_bytes, uint64_t item_bytes, uint64_t memory_limit);

// A failure that states the figure and the limit when the build needs more memory than
// |memory_limit| or would write more than a .trn can hold.
Status CheckBuildNeeds(const BuildNeeds& needs, uint64_t memory_limit);

}  // namespace dunecast
