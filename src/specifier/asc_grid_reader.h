#pragma once
// ASC elevation grids: a text mesh listing whose "Vertices:" count is followed, after the
// word "list:", by one entry per sample ("Vertex 12: X: 40.0 Y: 8.0 Z: 131.5"). The samples
// form a square grid; the reader snaps x and y to tenths, sorts them into rows from South to
// North and applies the record's ForceEdges and the build's ElevationAtEdge.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "specifier/elevation_grid.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// The most samples a grid may have: one per grid cell of a 4096 x 4096 target (4097 a side),
// 192 MiB of samples. A larger count is refused before anything is allocated.
constexpr int32_t kMaxAscVertices = 4097 * 4097;

// True when a word of the text equals "Vertices:" exactly.
bool TestAscFile(std::string_view text);

// Reads the grid of |record| from the whole text of its file; the record's ForceEdges and Base
// and the build's ElevationAtEdge shape its edges and height. The messages name the record's
// Path.
Result<ElevationGrid> ReadAscGrid(std::string_view text, float elevation_at_edge,
                                  const ElevationFileRecord& record);

// Rounds half away from zero to one decimal, as positions are snapped.
float SnapToTenths(float value);

// The order of samples: by ascending y, then by ascending x.
bool SampleBefore(const VertexRecord& a, const VertexRecord& b);

}  // namespace dunecast
