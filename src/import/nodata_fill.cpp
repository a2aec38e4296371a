#include "import/nodata_fill.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/allocation.h"

namespace dunecast {

namespace {

// One level of the pyramid: every value comes with the share of it that the data backs
// (weight 1: known; 0: nothing known there).
struct Level {
  int width = 0;
  int height = 0;
  std::vector<float> values;
  std::vector<float> weights;

  size_t At(int x, int y) const { return static_cast<size_t>(y) * width + x; }
};

// Each coarse cell is the weighted mean of the 2 x 2 fine cells below it; |weight_of| gives a
// fine cell's weight. False when there is not the memory for the level.
template <typename Weight>
bool Coarser(const std::vector<float>& values, int width, int height, Weight weight_of,
             Level& coarse) {
  coarse.width = (width + 1) / 2;
  coarse.height = (height + 1) / 2;
  const size_t cells = static_cast<size_t>(coarse.width) * coarse.height;
  if (!TryGrow([&] {
        coarse.values.assign(cells, 0.0f);
        coarse.weights.assign(cells, 0.0f);
      })) {
    return false;
  }
  for (int y = 0; y < coarse.height; ++y) {
    for (int x = 0; x < coarse.width; ++x) {
      double sum = 0.0, weight = 0.0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const size_t i = static_cast<size_t>(std::min(2 * y + dy, height - 1)) * width +
                           std::min(2 * x + dx, width - 1);
          const double w = weight_of(i);
          if (w > 0.0) sum += static_cast<double>(values[i]) * w;
          weight += w;
        }
      }
      const size_t i = coarse.At(x, y);
      if (weight > 0.0) coarse.values[i] = static_cast<float>(sum / weight);
      coarse.weights[i] = static_cast<float>(std::min(weight, 1.0));
    }
  }
  return true;
}

// The coarse level's value at the centre of fine cell (x, y), interpolated between the four
// nearest coarse cells, so that filled holes are smooth instead of blocky.
float Interpolated(const Level& coarse, int x, int y) {
  const double cx = std::clamp((x + 0.5) / 2.0 - 0.5, 0.0, coarse.width - 1.0);
  const double cy = std::clamp((y + 0.5) / 2.0 - 0.5, 0.0, coarse.height - 1.0);
  const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
  const int x1 = std::min(x0 + 1, coarse.width - 1), y1 = std::min(y0 + 1, coarse.height - 1);
  const double fx = cx - x0, fy = cy - y0;
  const double south =
      coarse.values[coarse.At(x0, y0)] * (1 - fx) + coarse.values[coarse.At(x1, y0)] * fx;
  const double north =
      coarse.values[coarse.At(x0, y1)] * (1 - fx) + coarse.values[coarse.At(x1, y1)] * fx;
  return static_cast<float>(south * (1 - fy) + north * fy);
}

// What a level does not know (weight below 1) it takes in part from the complete level above.
void FillFrom(const Level& coarse, Level& fine) {
  for (int y = 0; y < fine.height; ++y) {
    for (int x = 0; x < fine.width; ++x) {
      const size_t i = fine.At(x, y);
      const float weight = fine.weights[i];
      if (weight >= 1.0f) continue;
      fine.values[i] = weight * fine.values[i] + (1.0f - weight) * Interpolated(coarse, x, y);
      fine.weights[i] = 1.0f;
    }
  }
}

bool Complete(const Level& level) {
  return std::all_of(level.weights.begin(), level.weights.end(),
                     [](float weight) { return weight > 0.0f; });
}

}  // namespace

Result<int64_t> FillNoData(std::vector<float>& heights, const std::vector<uint8_t>& valid,
                           int width, int height) {
  const int64_t holes = std::count(valid.begin(), valid.end(), uint8_t{0});
  if (holes == 0) return int64_t{0};
  if (holes == static_cast<int64_t>(valid.size())) return int64_t{-1};

  // The heights themselves are the finest level: only the coarser levels (a third of their
  // size together) are made. A level has at most half the rows and columns of the one below,
  // so there are never more than 32.
  std::vector<Level> pyramid;
  pyramid.reserve(32);
  const Error no_memory =
      Failure("not enough memory to fill the NoData pixels of %d x %d", width, height);
  if (!Coarser(
          heights, width, height, [&](size_t i) { return valid[i] != 0 ? 1.0 : 0.0; },
          pyramid.emplace_back())) {
    return no_memory;
  }
  while (!Complete(pyramid.back())) {
    const Level& fine = pyramid.back();
    Level coarse;
    if (!Coarser(
            fine.values, fine.width, fine.height,
            [&fine](size_t i) { return static_cast<double>(fine.weights[i]); }, coarse)) {
      return no_memory;
    }
    pyramid.push_back(std::move(coarse));
  }
  for (size_t level = pyramid.size() - 1; level > 0; --level) {
    FillFrom(pyramid[level], pyramid[level - 1]);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (valid[i] == 0) heights[i] = Interpolated(pyramid[0], x, y);
    }
  }
  return holes;
}

}  // namespace dunecast
