/*
 * Generates deterministic square heightmaps. MakeFractalHeightmap seeds the generator, runs
 * diamond-square, the requested erosion passes and three box-blur passes, then rescales the result
 * to 0..1. Each stage updates Heightmap::values through at(row, column). The side has to be 2^k +
 * 1 so that every halving step lands on samples.
 */
#include "heightmap.h"

#include <algorithm>
#include <cmath>

namespace dunecast::examples {

uint64_t Random::Next() {
  // The state advances by a fixed increment, so the sequence depends only on the seed.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Random::Uniform() {
  // The top 53 bits times 2^-53 give a double in [0, 1), and each such value is exact.
  return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

namespace {

void DiamondSquare(Heightmap& map, Random& random, double roughness) {
  const int last = map.side - 1;
  for (int corner : {0, 1, 2, 3}) {
    // corner / 2 picks row 0 or last, and corner % 2 picks column 0 or last.
    map.at(corner / 2 * last, corner % 2 * last) = random.Uniform();
  }
  double amplitude = 1.0;
  // step halves on each pass; for side 17 it runs 16, 8, 4, 2.
  for (int step = last; step > 1; step /= 2) {
    const int half = step / 2;
    for (int row = half; row < last; row += step) {
      for (int column = half; column < last; column += step) {
        const double mean =
            (map.at(row - half, column - half) + map.at(row - half, column + half) +
             map.at(row + half, column - half) + map.at(row + half, column + half)) /
            4.0;
        map.at(row, column) = mean + (random.Uniform() - 0.5) * amplitude;
      }
    }
    for (int row = 0; row <= last; row += half) {
      // Rows at even multiples of half start at column half and odd rows at column 0, which
      // reaches each point not set by the square step. Edge points have only three neighbours,
      // which count accounts for.
      for (int column = (row / half % 2 == 0) ? half : 0; column <= last; column += step) {
        double sum = 0.0;
        int count = 0;
        const int offsets[4][2] = {{-half, 0}, {half, 0}, {0, -half}, {0, half}};
        for (const auto& offset : offsets) {
          const int r = row + offset[0], c = column + offset[1];
          if (r < 0 || r > last || c < 0 || c > last) continue;
          sum += map.at(r, c);
          ++count;
        }
        map.at(row, column) = sum / count + (random.Uniform() - 0.5) * amplitude;
      }
    }
    // Each finer level gets less noise; roughness 0.5 halves the amplitude per level.
    amplitude *= roughness;
  }
}

// Moves material downhill wherever a slope exceeds the talus, which rounds peaks and fills
// pits the way weathering does.
void Erode(Heightmap& map, int passes) {
  // The talus shrinks as the side grows; with side 257 it is about 0.0156.
  const double talus = 4.0 / map.side;
  std::vector<double> next;
  for (int pass = 0; pass < passes; ++pass) {
    // Every read in a pass sees the heights from the start of that pass, so the scan order does
    // not change the result.
    next = map.values;
    for (int row = 1; row + 1 < map.side; ++row) {
      for (int column = 1; column + 1 < map.side; ++column) {
        const double here = map.at(row, column);
        const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& offset : offsets) {
          const double drop = here - map.at(row + offset[0], column + offset[1]);
          if (drop > talus) {
            // Only an eighth of the excess moves to each lower neighbour. Border cells are never
            // sources but can receive material.
            const double moved = (drop - talus) * 0.125;
            next[static_cast<size_t>(row) * map.side + column] -= moved;
            next[static_cast<size_t>(row + offset[0]) * map.side + column + offset[1]] += moved;
          }
        }
      }
    }
    map.values.swap(next);
  }
}

// A 3 x 3 box blur: the grids hold 8-bit levels, and noise of a level or two between
// neighbouring samples reads as cliffs once a level is a whole grid cell high.
void Smooth(Heightmap& map, int passes) {
  std::vector<double> next(map.values.size());
  for (int pass = 0; pass < passes; ++pass) {
    for (int row = 0; row < map.side; ++row) {
      for (int column = 0; column < map.side; ++column) {
        double sum = 0.0;
        int count = 0;
        // Neighbours are clamped to the grid, so corners average 4 samples and edges 6.
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, map.side - 1); ++r) {
          for (int c = std::max(column - 1, 0); c <= std::min(column + 1, map.side - 1); ++c) {
            sum += map.at(r, c);
            ++count;
          }
        }
        next[static_cast<size_t>(row) * map.side + column] = sum / count;
      }
    }
    map.values.swap(next);
  }
}

void Normalise(Heightmap& map) {
  const auto [low, high] = std::minmax_element(map.values.begin(), map.values.end());
  // The 1e-9 floor stops a flat map from dividing by zero, and such a map becomes all zeros.
  const double min = *low, range = std::max(*high - *low, 1e-9);
  for (double& value : map.values) value = (value - min) / range;
}

}  // namespace

Heightmap MakeFractalHeightmap(int side, uint64_t seed, double roughness, int erosion_passes) {
  Heightmap map;
  map.side = side;
  map.values.assign(static_cast<size_t>(side) * side, 0.0);
  Random random(seed);
  DiamondSquare(map, random, roughness);
  Erode(map, erosion_passes);
  Smooth(map, 3);
  Normalise(map);
  return map;
}

}  // namespace dunecast::examples
