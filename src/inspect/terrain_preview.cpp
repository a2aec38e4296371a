/*
 * Renders a top-down RGB preview of a read .trn file. RenderPreview builds a Renderer, which
 * collects the Level 0 leaves with non-negative origins into a list sorted by their 16-cell block,
 * and takes the colour range from the root's elevations. It then asks At for the colour at the
 * centre of each output pixel, with the first row at the north edge. At finds the leaf by binary
 * search and colours the cell by its scaled elevation. Where the leaf has a texture, the texture's
 * pixel takes the place of that colour, and the result is then shaded by the vertex normal. Cells
 * with no leaf, or whose leaf names no stored geometry, come out a dark blue-black.
 */
#include "inspect/terrain_preview.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "format/trn_layout.h"
#include "inspect/texture_source.h"

namespace dunecast {

namespace {

class Renderer {
 public:
  // The leaves are found by their cell in a sorted list, not in a grid over the whole extent:
  // a corrupt file may place one leaf billions of cells out, and the picture must not cost
  // more than the file holds.
  explicit Renderer(const TrnFile& file) : file_(file) {
    for (size_t i = 0; i < file.nodes.size(); ++i) {
      const TrnNode& node = file.nodes[i];
      if (node.level != 0 || node.origin_x < 0 || node.origin_y < 0) continue;
      // The extent reaches the far edge of every leaf, so a leaf at origin (32, 0) makes the width
      // at least 48.
      width_ = std::max(width_, int64_t{node.origin_x} + 16);
      breadth_ = std::max(breadth_, int64_t{node.origin_y} + 16);
      // Origins are non-negative here, so the division is a floor: origin 32 lands in block column
      // 2.
      leaves_.emplace_back(Cell(node.origin_x / 16, node.origin_y / 16), static_cast<int32_t>(i));
    }
    // Of leaves on one cell the last one read is drawn.
    std::stable_sort(leaves_.begin(), leaves_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The colour range is the root's, and high_ is kept at least low_ + 1 so the division in At
    // never divides by zero. A flat root with both elevations at 100 gives the range 100 to 101.
    if (!file.nodes.empty()) {
      low_ = file.nodes[0].min_elevation;
      high_ = std::max<int64_t>(file.nodes[0].max_elevation, low_ + 1);
    }
  }

  int64_t width() const { return width_; }
  int64_t breadth() const { return breadth_; }

  // The colour at target position (x, z) in grid cells, z growing northwards.
  RgbColor At(double x, double z) const {
    // Truncating and clamping puts a sample on the far edge (x equal to width_) in the last cell.
    // RenderPreview calls At only when width_ is positive, and breadth_ is set alongside it.
    const int64_t cx = std::clamp(static_cast<int64_t>(x), int64_t{0}, width_ - 1);
    const int64_t cz = std::clamp(static_cast<int64_t>(z), int64_t{0}, breadth_ - 1);
    const uint64_t cell = Cell(cx / 16, cz / 16);
    // upper_bound followed by one step back finds the last entry whose key is at most the cell,
    // which after the stable sort is the last leaf read for that cell; any other key means no leaf
    // covers it.
    auto found = std::upper_bound(leaves_.begin(), leaves_.end(), cell,
                                  [](uint64_t key, const auto& leaf) { return key < leaf.first; });
    if (found == leaves_.begin() || (--found)->first != cell) return {0.05, 0.05, 0.08};
    const TrnNode& leaf = file_.nodes[static_cast<size_t>(found->second)];
    if (leaf.geometry_number < 0 ||
        static_cast<size_t>(leaf.geometry_number) >= file_.geometries.size()) {
      return {0.05, 0.05, 0.08};
    }
    // The vertex lies row-major in the leaf's grid, kGridSide vertices to a row: local cell (3, 2)
    // reads vertex 2 * kGridSide + 3.
    const TrnVertex& vertex =
        file_.geometries[static_cast<size_t>(leaf.geometry_number)]
            .vertices[(cz % kNodeCellsAcross) * kGridSide + cx % kNodeCellsAcross];
    // The raw elevation is stretched about base by the multiplier and then truncated toward zero:
    // raw 120, base 100 and multiplier 2 give 140.
    const double scaled = std::trunc(
        (vertex.elevation - static_cast<double>(leaf.base)) * leaf.vertical_multiplier + leaf.base);
    // This is the fraction of the root's range; ElevationColor clamps anything outside 0 to 1.
    RgbColor color = ElevationColor((scaled - low_) / static_cast<double>(high_ - low_));
    // u and v are the position inside the leaf as fractions of its 16 cells. Clamping them below 1
    // keeps Sample's pixel index off one past the last column or row.
    const double u = (x - leaf.origin_x) / 16.0, v = (z - leaf.origin_y) / 16.0;
    Textured(leaf, std::clamp(u, 0.0, 0.999), std::clamp(v, 0.0, 0.999), &color);
    // Shading comes last, so textured and untextured cells are lit alike.
    return Shade(color, vertex);
  }

 private:
  // The row goes in the high 32 bits, so sorting by key orders the leaves by row and then by
  // column.
  static uint64_t Cell(int64_t column, int64_t row) {
    return static_cast<uint64_t>(row) << 32 | static_cast<uint64_t>(column);
  }

  static RgbColor Shade(RgbColor color, const TrnVertex& vertex) {
    const double length =
        std::sqrt(vertex.normal_x * vertex.normal_x + vertex.normal_y * vertex.normal_y +
                  vertex.normal_z * vertex.normal_z);
    // Light from the north-west (x runs east, z north), 45 degrees up.
    const double lx = -0.5, ly = 0.7071, lz = 0.5;
    // With a unit normal this is the cosine between the normal and the light, which itself has
    // length 1. A zero normal counts as fully lit.
    const double lit =
        length > 0.0 ? (vertex.normal_x * lx + vertex.normal_y * ly + vertex.normal_z * lz) / length
                     : 1.0;
    // The shade runs from 0.45 (facing away) to 1.2 (facing the light), so bright faces may exceed
    // the base colour until ColorByte clamps them. A level normal (0, 1, 0) gives about 0.98.
    const double shade = 0.45 + 0.75 * std::max(0.0, lit);
    return {color.r * shade, color.g * shade, color.b * shade};
  }

  void Sample(const TextureImage& image, uint32_t format, uint32_t bytes, double u, double v,
              RgbColor* color) const {
    // An empty image or an unknown pixel size leaves the colour as it was.
    if (image.width == 0 || image.rows == 0 || bytes == 0) return;
    // Nearest pixel: u = 0.5 on a 64-pixel-wide image reads column 32.
    const uint64_t px = static_cast<uint64_t>(u * image.width);
    const uint64_t py = static_cast<uint64_t>(v * image.rows);
    const uint64_t offset = (py * image.width + px) * bytes;
    // A pixel beyond the bytes the image holds keeps the elevation colour.
    if (offset + bytes > image.pixels.length) return;
    *color = TexturePixelColor(file_, format, file_.bytes.data() + image.pixels.position + offset);
  }

  // A leaf's own pixels (PAGED), its whole map (TRACK) or its tile (the tiled types).
  void Textured(const TrnNode& leaf, double u, double v, RgbColor* color) const {
    // A leaf without a texture keeps its elevation colour. Otherwise u and v are mapped into the
    // node's square of the image.
    const std::optional<NodeTexture> texture = FindNodeTexture(file_, leaf);
    if (!texture) return;
    Sample(texture->image, texture->format, texture->bytes_per_pixel,
           texture->u0 + u * texture->size_u, texture->v0 + v * texture->size_v, color);
  }

  const TrnFile& file_;
  int64_t width_ = 0, breadth_ = 0;
  std::vector<std::pair<uint64_t, int32_t>> leaves_;  // Cell(column, row), node index
  int64_t low_ = 0, high_ = 1;
};

}  // namespace

// Both sides are scaled so that the longer one is |size| pixels. A target of 512 by 256 cells at
// size 200 gives 200 by 100.
PreviewImage RenderPreview(const TrnFile& file, int size) {
  PreviewImage image;
  const Renderer renderer(file);
  if (renderer.width() == 0 || size < 1) return image;
  const int64_t longer = std::max(renderer.width(), renderer.breadth());
  // Integer division can reach 0 for a very thin target; the max keeps at least one pixel.
  image.width = static_cast<int>(std::max<int64_t>(1, renderer.width() * size / longer));
  image.height = static_cast<int>(std::max<int64_t>(1, renderer.breadth() * size / longer));
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  // One pixel covers step_x by step_z cells, and each pixel is sampled at its centre (+ 0.5).
  const double step_x = static_cast<double>(renderer.width()) / image.width;
  const double step_z = static_cast<double>(renderer.breadth()) / image.height;
  for (int row = 0; row < image.height; ++row) {
    // Row 0 takes z just below breadth, the northern edge.
    const double z = renderer.breadth() - (row + 0.5) * step_z;  // North at the top
    for (int column = 0; column < image.width; ++column) {
      const RgbColor color = renderer.At((column + 0.5) * step_x, z);
      uint8_t* out = image.rgb.data() + (static_cast<size_t>(row) * image.width + column) * 3;
      out[0] = ColorByte(color.r);
      out[1] = ColorByte(color.g);
      out[2] = ColorByte(color.b);
    }
  }
  return image;
}

}  // namespace dunecast
