// The ASC grid reader on any text. The first byte chooses the record's ForceEdges (low four
// bits), a Base of 10 (bit 16) and an ElevationAtEdge of 25 (bit 32); the rest is the file.
// A read either reports an error or gives a square grid sorted by rows with a positive
// spacing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/reporter.h"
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

  dunecast::Reporter reporter;
  const bool ok = dunecast::ReadAscGrid(reporter, text, elevation_at_edge, record);
  Check(ok != reporter.ErrorReported());
  if (ok) {
    Check(dunecast::TestAscFile(text));
    const int64_t side = record.GridSide;
    Check(side >= 2 && side * side == static_cast<int64_t>(record.Vertices.size()));
    Check(static_cast<int64_t>(record.Vertices.size()) <= dunecast::kMaxAscVertices);
    Check(record.GridSpacing > 0.0f && std::isfinite(record.GridSpacing));
    for (size_t i = 1; i < record.Vertices.size(); ++i) {
      Check(!dunecast::SampleBefore(record.Vertices[i], record.Vertices[i - 1]));
    }
  }
  return 0;
}
