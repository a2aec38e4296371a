#pragma once
// The delta codes of the .trn file: the tables between codes and elevation deltas, and the
// triangulation of a 17 x 17 vertex grid that decides which delta each vertex stores. The
// writer codes its grids with them and the checker recomputes the stored codes from the
// stored elevations.

#include <array>
#include <cstdint>
#include <vector>

#include "format/trn_layout.h"

namespace dunecast {

// Entry k = trunc((k + 1)^(1 + k^2 / 65025)) - 1: rises from 0 to 65535. Built once.
const std::array<uint16_t, 256>& DeltaDecodeTable();
// Entry d = the least code whose decoded delta is at least d.
const std::array<uint8_t, 65536>& DeltaEncodeTable();

// One stored delta: vertex |midpoint| lies on the hypotenuse from |end_a| to |end_b|.
struct DeltaStep {
  uint16_t midpoint;
  uint16_t end_a;
  uint16_t end_b;
};

// True when a node's ChildIndex splits its grid along the diagonal from vertex (0, 0) to
// (16, 16): ChildIndex AND 17 is 0 or 17 (its column and row are both even or both odd).
constexpr bool UsesMainDiagonal(int32_t child_index) {
  const int32_t parities = child_index & 17;
  return parities == 0 || parities == 17;
}

// The deltas in the order the triangulation stores them, for the diagonal that the node's
// ChildIndex chooses.
const std::vector<DeltaStep>& TriangulationSteps(int32_t child_index);

// The delta codes that the triangulation gives a grid of raw elevations; the four corners get
// no delta and keep code 0.
std::array<uint8_t, kGridVertices> TriangulateDeltaCodes(
    const std::array<uint16_t, kGridVertices>& elevations, int32_t child_index);

}  // namespace dunecast
