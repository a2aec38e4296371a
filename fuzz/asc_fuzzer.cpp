// The ASC grid reader on any text. The first byte chooses the record's ForceEdges (low four
// bits), a Base of 10 (bit 16) and an ElevationAtEdge of 25 (bit 32); the rest is the file.
// A read either fails with a message or gives a square grid sorted by rows with a positive
// spacing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "specifier/asc_grid_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const uint8_t options = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  dunecast::ElevationFileRecord record;
  record.Path = "fuzz.asc";
  record.ForceEdges = options & 15u;
  record.Base = (options & 16u) != 0 ? 10.0f : 0.0f;
  const float elevation_at_edge = (options & 32u) != 0 ? 25.0f : -1.0f;

  const dunecast::Result<dunecast::ElevationGrid> read =
      dunecast::ReadAscGrid(text, elevation_at_edge, record);
  if (!read) {
    Check(!read.message().empty());
    return 0;
  }
  const dunecast::ElevationGrid& grid = *read;
  Check(dunecast::TestAscFile(text));
  const int64_t side = grid.GridSide;
  Check(side >= 2 && side * side == static_cast<int64_t>(grid.Vertices.size()));
  Check(static_cast<int64_t>(grid.Vertices.size()) <= dunecast::kMaxAscVertices);
  Check(grid.GridSpacing > 0.0f && std::isfinite(grid.GridSpacing));
  for (size_t i = 1; i < grid.Vertices.size(); ++i) {
    Check(!dunecast::SampleBefore(grid.Vertices[i], grid.Vertices[i - 1]));
  }
  return 0;
}
