/*
 * Builds the code and delta tables once on first use, and two fixed orders of stored deltas, one
 * per grid diagonal, by recursively halving right triangles. TriangulateDeltaCodes walks the order
 * that the ChildIndex chooses and codes each midpoint by the distance of its elevation from the
 * average of its hypotenuse ends. Every table and order is a function-local static, built on first
 * call and then only read.
 */
#include "format/delta_codes.h"

#include <cmath>
#include <cstdlib>

namespace dunecast {

namespace {

struct Tables {
  std::array<uint16_t, 256> decode{};
  std::array<uint8_t, 65536> encode{};
};

const Tables& BuiltTables() {
  static const Tables tables = [] {
    Tables t;
    uint32_t previous = 0;
    for (int k = 0; k < 256; ++k) {
      const double exponent = 1.0 + static_cast<double>(k) * k / 65025.0;
      const uint32_t value = static_cast<uint32_t>(std::trunc(std::pow(k + 1.0, exponent))) - 1;
      t.decode[k] = static_cast<uint16_t>(value);
      // Deltas from just past the previous decoded value up to this one get code k, so encode
      // holds the least code reaching each delta; k = 1 decodes to trunc(2^(1 + 1/65025)) - 1 = 1,
      // giving delta 1 code 1. A value equal to the previous one fills nothing.
      const uint32_t from = k == 0 ? 0 : previous + 1;
      for (uint32_t d = from; d <= value && d < 65536; ++d) t.encode[d] = static_cast<uint8_t>(k);
      previous = value;
    }
    return t;
  }();
  return tables;
}

class StepRecorder {
 public:
  explicit StepRecorder(std::vector<DeltaStep>* steps) : steps_(steps) {}

  // The right angle at (x, z), the other corners at (x + dx, z) and (x, z + dz).
  void Apex(int depth, int x, int z, int dx, int dz) {
    // Depth 0 records nothing; a triangle's midpoint is stored after every step of its two halves,
    // so smaller triangles come first.
    if (depth == 0) return;
    const int hx = dx / 2;
    const int hz = dz / 2;
    const int mx = x + hx;
    const int mz = z + hz;
    Edge(depth - 1, mx, mz, -hx, 0);
    Edge(depth - 1, mx, mz, 0, -hz);
    Store(mx, mz, x + dx, z, x, z + dz);
  }

  // The right angle at (x, z), the hypotenuse parallel to an axis with its midpoint at
  // (x + dx, z + dz).
  void Edge(int depth, int x, int z, int dx, int dz) {
    if (depth == 0) return;
    const int mx = x + dx;
    const int mz = z + dz;
    if (dx != 0) {
      Apex(depth - 1, mx, mz, -dx, -dx);
      Apex(depth - 1, mx, mz, -dx, dx);
      Store(mx, mz, x + dx, z + dx, x + dx, z - dx);
    } else {
      Apex(depth - 1, mx, mz, -dz, -dz);
      Apex(depth - 1, mx, mz, dz, -dz);
      Store(mx, mz, x + dz, z + dz, x - dz, z + dz);
    }
  }

 private:
  void Store(int mx, int mz, int ax, int az, int bx, int bz) {
    // Vertex indices are row-major: z x 17 + x.
    steps_->push_back({static_cast<uint16_t>(mz * kGridSide + mx),
                       static_cast<uint16_t>(az * kGridSide + ax),
                       static_cast<uint16_t>(bz * kGridSide + bx)});
  }
  std::vector<DeltaStep>* steps_;
};

std::vector<DeltaStep> BuildSteps(bool main_diagonal) {
  std::vector<DeltaStep> steps;
  StepRecorder recorder(&steps);
  if (main_diagonal) {
    // Two triangles sharing the hypotenuse from (0, 0) to (16, 16), so its midpoint (8, 8) is
    // stored by both.
    recorder.Apex(8, 0, 16, 16, -16);
    recorder.Apex(8, 16, 0, -16, 16);
  } else {
    recorder.Apex(8, 0, 0, 16, 16);
    recorder.Apex(8, 16, 16, -16, -16);
  }
  return steps;
}

}  // namespace

const std::array<uint16_t, 256>& DeltaDecodeTable() {
  return BuiltTables().decode;
}
const std::array<uint8_t, 65536>& DeltaEncodeTable() {
  return BuiltTables().encode;
}

const std::vector<DeltaStep>& TriangulationSteps(int32_t child_index) {
  static const std::vector<DeltaStep> main_steps = BuildSteps(true);
  static const std::vector<DeltaStep> cross_steps = BuildSteps(false);
  return UsesMainDiagonal(child_index) ? main_steps : cross_steps;
}

std::array<uint8_t, kGridVertices> TriangulateDeltaCodes(
    const std::array<uint16_t, kGridVertices>& elevations, int32_t child_index) {
  const std::array<uint8_t, 65536>& encode = DeltaEncodeTable();
  std::array<uint8_t, kGridVertices> codes{};
  for (const DeltaStep& step : TriangulationSteps(child_index)) {
    // The uint16 elevations promote to int, so the difference may be negative; its absolute value
    // stays within 0 to 65535 and indexes the encode table in range.
    const int average = (elevations[step.end_a] + elevations[step.end_b]) >> 1;
    codes[step.midpoint] = encode[std::abs(elevations[step.midpoint] - average)];
  }
  return codes;
}

}  // namespace dunecast
