#pragma once
// The delta codes of the .trn file: the tables between codes and elevation deltas, and the
// triangulation of a 17 x 17 vertex grid that decides which delta each vertex stores. The
// writer codes its grids with them and the checker recomputes the stored codes from the
// stored elevations.

#include <array>
#include <cstdint>
#include <vector>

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

// The deltas in the order the triangulation stores them, for the diagonal that the node's
// ChildIndex chooses (ChildIndex AND 17 of 0 or 17: from vertex (0, 0) to (16, 16)).
const std::vector<DeltaStep>& TriangulationSteps(int32_t child_index);

// The delta codes that the triangulation gives a grid of raw elevations; the four corners get
// no delta and keep code 0.
std::array<uint8_t, 289> TriangulateDeltaCodes(const std::array<uint16_t, 289>& elevations,
                                               int32_t child_index);

}  // namespace dunecast
