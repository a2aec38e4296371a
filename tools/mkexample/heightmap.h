#pragma once
// Deterministic fractal heightmaps for the example terrains.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunecast::examples {

// A square grid of side 2^k + 1, values 0..1, row 0 at the top (North) of the picture.
struct Heightmap {
  int side = 0;
  std::vector<double> values;
  double& at(int row, int column) { return values[static_cast<size_t>(row) * side + column]; }
  double at(int row, int column) const { return values[static_cast<size_t>(row) * side + column]; }
};

// Diamond-square with the given roughness (0.4 gentle .. 0.7 rugged), then thermal-erosion
// style smoothing, normalised to 0..1.
Heightmap MakeFractalHeightmap(int side, uint64_t seed, double roughness, int erosion_passes);

// A small deterministic random generator (splitmix64), so examples are the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  double Uniform();  // [0, 1)

 private:
  uint64_t state_;
};

}  // namespace dunecast::examples
