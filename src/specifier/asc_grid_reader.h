#pragma once
// ASC elevation grids: a text mesh listing whose "Vertices:" count is followed, after the
// word "list:", by one entry per sample ("Vertex 12: X: 40.0 Y: 8.0 Z: 131.5"). The samples
// form a square grid; the reader snaps x and y to tenths, sorts them into rows from South to
// North and applies the record's ForceEdges and the build's ElevationAtEdge.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/file_io.h"
#include "base/result.h"
#include "specifier/elevation_grid.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// The most samples a grid may have: one per grid cell of a 4096 x 4096 target (4097 a side),
// 192 MiB of samples. A larger count is refused before anything is allocated.
constexpr int32_t kMaxAscVertices = 4097 * 4097;
// The fewest characters one entry can take ("a b c 1X 2Y 3": eight fields, a number may run
// straight into the word after it). A count the file cannot hold is refused before anything
// is allocated for it.
constexpr uint64_t kSmallestAscEntry = 13;

// True when a word of the text equals "Vertices:" exactly. A file is read only up to that
// word.
bool TestAscFile(std::string_view text);
bool TestAscFile(InputFile& file);

// The count that follows the marker, read no further; nothing when the file has neither.
std::optional<int32_t> ReadAscVertexCount(InputFile& file);

// Reads the grid of |record| from the text of its file; the record's ForceEdges and Base and
// the build's ElevationAtEdge shape its edges and height. The messages name the record's
// Path. A file is read piece by piece and only up to the last entry the count asks for, so
// neither its size nor what follows the entries costs memory; a number of more than 64 KiB
// characters is not read.
Result<ElevationGrid> ReadAscGrid(std::string_view text, float elevation_at_edge,
                                  const ElevationFileRecord& record);
Result<ElevationGrid> ReadAscGrid(InputFile& file, float elevation_at_edge,
                                  const ElevationFileRecord& record);

// Rounds half away from zero to one decimal, as positions are snapped.
float SnapToTenths(float value);

// The order of samples: by ascending y, then by ascending x.
bool SampleBefore(const VertexRecord& a, const VertexRecord& b);

}  // namespace dunecast
