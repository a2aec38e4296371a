#pragma once
// What texture maps are painted from: a picture draped over the whole terrain, or the relief
// itself (a tint by height, shaded by the slopes with light from the north-west). Positions
// are grid cells from the target's south-west corner, x east and y north.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "import/height_scale.h"
#include "import/heightmap_sampler.h"
#include "import/raster_reader.h"

namespace dunecast {

using Rgb = std::array<uint8_t, 3>;

class TextureSource {
 public:
  virtual ~TextureSource() = default;
  // Called before the pixels of one map are asked for, with the area they lie in.
  virtual void Prepare(double west, double south, double east, double north) = 0;
  // The colour at (x, y); |footprint| is the side of the pixel asked for, in grid cells.
  virtual Rgb ColourAt(double x, double y, double footprint) const = 0;
  // A source of the same colours with a prepared area of its own, for another thread.
  virtual std::unique_ptr<TextureSource> Copy() const = 0;
};

// The picture stretched over the target: its top row along the north edge.
class PictureSource final : public TextureSource {
 public:
  PictureSource(const PictureRaster& picture, int width, int breadth);
  void Prepare(double, double, double, double) override {}
  Rgb ColourAt(double x, double y, double footprint) const override;
  std::unique_ptr<TextureSource> Copy() const override {
    return std::make_unique<PictureSource>(*this);
  }

 private:
  Rgb Bilinear(double column, double row) const;
  Rgb BoxMean(double column, double row, double half_columns, double half_rows) const;

  const PictureRaster& picture_;
  double columns_per_cell_;
  double rows_per_cell_;
  int breadth_;
};

// The relief: every target vertex (its elevation as the grids hold it) tinted from green
// lowland through brown and grey rock to snow and shaded by its slopes, with light from the
// north-west; colours between the vertices are interpolated.
class ReliefSource final : public TextureSource {
 public:
  ReliefSource(const HeightmapSampler& heights, const HeightScale& scale, int width, int breadth,
               double lowest_units, double highest_units);
  // Water below |units| (sea level as the grids hold it): a ramp from shallow to deep blue,
  // the shoreline drawn where the interpolated elevation crosses it, so it stays crisp inside
  // a cell; the land's tint then starts at the shore.
  void SetSeaLevel(double units) { sea_ = units; }
  void Prepare(double west, double south, double east, double north) override;
  Rgb ColourAt(double x, double y, double footprint) const override;
  std::unique_ptr<TextureSource> Copy() const override {
    return std::make_unique<ReliefSource>(*this);
  }

 private:
  using Colour = std::array<float, 3>;

  const HeightmapSampler& heights_;
  const HeightScale& scale_;
  int width_;
  int breadth_;
  double lowest_;
  double highest_;
  // The colours of the prepared area's vertices.
  int patch_x_ = 0;
  int patch_y_ = 0;
  int patch_width_ = 0;
  int patch_height_ = 0;
  std::vector<Colour> patch_;
  std::vector<float> patch_elevation_;  // with a sea: the vertices' elevations
  double sea_ = -1.0;                   // negative: no sea
};

}  // namespace dunecast
