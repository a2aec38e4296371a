#pragma once
// The pictures of an exported level and where each grid lies in them. Each picture holds the
// file's pixels once, laid out as on the ground, so that few pictures serve many grids:
// - a TRACK map whole (a map lies on every leaf that names it);
// - a map of the tiled types: its 16 tiles put back together (a tile lies on 4 x 4 leaves);
// - PAGED: a page of up to 4096 x 4096 pixels holding the own pixels of a square block of
//   neighbouring grids, each at its place (pixels of grids with fewer are repeated).
// Pictures are RGB with North up; pixels of any TextureFormat go through texture_source.

#include <cstdint>
#include <span>
#include <vector>

#include "image/rgb_image.h"
#include "trn/trn_file.h"

namespace dunecast {

struct GridTexture {
  int image = -1;  // none
  // The grid's square in the picture: u from its west edge, v from its south edge, both as
  // fractions of the picture.
  double u0 = 0, v0 = 0, size_u = 1, size_v = 1;
};

class TextureImages {
 public:
  // |grids|: node indices of the exported grids, all of one level, each with its place in the
  // level (column, row).
  struct Grid {
    int32_t node = -1;
    int64_t column = 0;
    int64_t row = 0;
  };
  TextureImages(const TrnFile& file, std::span<const Grid> grids);

  // One per grid, in order.
  const std::vector<GridTexture>& grid_textures() const { return grid_textures_; }
  int image_count() const { return static_cast<int>(sources_.size()); }
  // Made when asked for: a page of a large terrain holds 16 million pixels.
  RgbImage MakeImage(int image) const;

  static constexpr int64_t kPageSide = 4096;
  // Pictures larger than the largest texture map a build reads are left out.
  static constexpr int64_t kMaxPixels = int64_t{16384} * 16384;

 private:
  struct Placed {
    int32_t node;
    int64_t x, y;  // pixel of the grid's south-west corner in the picture, y from the bottom
  };
  struct Source {
    enum class Kind { kMap, kTiles, kPage } kind;
    size_t index = 0;  // map or tiled map
    uint32_t format = 0;
    int64_t width = 0, height = 0;
    int64_t side = 0;             // kPage: pixels a grid takes along each side
    std::vector<Placed> members;  // kPage
  };

  void PlanPages(std::span<const Grid> grids, const std::vector<size_t>& paged);

  const TrnFile& file_;
  std::vector<GridTexture> grid_textures_;
  std::vector<Source> sources_;
};

}  // namespace dunecast
