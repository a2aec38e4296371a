/*
 * Builds the textures of a set of exported grids as a few RGB pictures, and records where each
 * grid's square lies in them. The constructor asks FindNodeTexture for each grid. Maps, and groups
 * of 16 tiles, become shared pictures keyed by source and index, and grids carrying their own
 * pixels are set aside. PlanPages then gathers those grids into pages by their place, appending
 * the page pictures after the shared ones. MakeImage builds a picture only when asked, from its
 * planned Source, through Draw, which stretches an image by nearest sampling.
 */
#include "inspect/texture_images.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/floor_divide.h"
#include "format/texture_block_layout.h"
#include "inspect/texture_source.h"

namespace dunecast {

namespace {

// Draws |image| (pixels of |format|) stretched over |width| x |height| pixels of |out| from
// (x, y), y counted from the bottom row. Pixels beyond what the file holds stay black.
void Draw(const TrnFile& file, const TextureImage& image, uint32_t format, int64_t x, int64_t y,
          int64_t width, int64_t height, RgbImage* out) {
  // Without a known pixel size or any pixels nothing is drawn, and the caller's fill stays.
  const uint32_t bytes = StoredPixelBytes(format);
  if (bytes == 0 || image.width == 0 || image.rows == 0) return;
  const uint8_t* pixels = file.bytes.data() + image.pixels.position;
  for (int64_t j = 0; j < height; ++j) {
    // y counts from the bottom while the buffer's rows run from the top: in a 64-row picture, y =
    // 0 and j = 0 land on buffer row 63.
    const int64_t out_row = out->height - 1 - (y + j);
    if (out_row < 0 || out_row >= out->height) continue;
    // Nearest sampling: 32 source rows stretched over 64 output rows give each source row twice.
    const uint64_t source_row = static_cast<uint64_t>(j) * image.rows / height;
    uint8_t* row = out->rgb.data() + static_cast<size_t>(out_row) * out->width * 3;
    for (int64_t i = 0; i < width; ++i) {
      if (x + i < 0 || x + i >= out->width) continue;
      const uint64_t source_column = static_cast<uint64_t>(i) * image.width / width;
      const uint64_t offset = (source_row * image.width + source_column) * bytes;
      RgbColor color{0, 0, 0};
      // A pixel past the image's stored bytes is drawn black.
      if (offset + bytes <= image.pixels.length) {
        color = TexturePixelColor(file, format, pixels + offset);
      }
      uint8_t* p = row + (x + i) * 3;
      p[0] = ColorByte(color.r);
      p[1] = ColorByte(color.g);
      p[2] = ColorByte(color.b);
    }
  }
}

}  // namespace

TextureImages::TextureImages(const TrnFile& file, std::span<const Grid> grids) : file_(file) {
  // One entry per grid; a grid that gets no picture keeps image -1.
  grid_textures_.resize(grids.size());
  // Grids naming the same map, or tiles of the same group of 16, share one picture.
  std::map<std::pair<NodeTexture::Source, size_t>, int> shared;  // map or tiled map -> image
  std::vector<size_t> paged;
  for (size_t g = 0; g < grids.size(); ++g) {
    const std::optional<NodeTexture> texture = FindNodeTexture(file, file.nodes[grids[g].node]);
    // A node with no texture, or with an empty image, gets no picture.
    if (!texture || texture->image.width == 0 || texture->image.rows == 0) continue;
    if (texture->source == NodeTexture::Source::kOwnPixels) {
      paged.push_back(g);
      continue;
    }
    const bool tile = texture->source == NodeTexture::Source::kTile;
    // A tile picture holds 16 tiles, so its size is the tile's pixels times 16. A picture over the
    // limit is skipped, and its grids keep -1.
    if (int64_t{texture->image.width} * texture->image.rows * (tile ? 16 : 1) > kMaxPixels) {
      continue;
    }
    // Tiles are grouped 16 to a picture, so tile 37 belongs to group 2.
    const size_t index = tile ? texture->index / 16 : texture->index;
    // emplace inserts only for the first grid of a group. found points to the group's picture
    // either way.
    auto [found, added] =
        shared.emplace(std::make_pair(texture->source, index), static_cast<int>(sources_.size()));
    if (added) {
      Source source;
      source.kind = tile ? Source::Kind::kTiles : Source::Kind::kMap;
      source.index = index;
      source.format = texture->format;
      // The tile picture is 4 tiles each way, sized from the tile of the first grid that names the
      // group.
      source.width = int64_t{texture->image.width} * (tile ? 4 : 1);
      source.height = int64_t{texture->image.rows} * (tile ? 4 : 1);
      sources_.push_back(source);
    }
    GridTexture& placed = grid_textures_[g];
    placed.image = found->second;
    placed.u0 = texture->u0;
    placed.v0 = texture->v0;
    placed.size_u = texture->size_u;
    placed.size_v = texture->size_v;
    if (tile) {
      // Tile a x 4 + b of a map lies in tile row a (from the map's first stored row, the
      // South) and tile column b.
      const size_t a = texture->index % 16 / 4, b = texture->index % 4;
      // The square inside the tile becomes a square inside the picture. Tile 37 lies in tile row 1
      // and column 1, so a tile u0 of 0.25 becomes (1 + 0.25) / 4 = 0.3125, and the size 0.25
      // becomes 0.0625.
      placed.u0 = (b + placed.u0) / 4;
      placed.v0 = (a + placed.v0) / 4;
      placed.size_u /= 4;
      placed.size_v /= 4;
    }
  }
  // Run last, so page pictures get indices after every shared picture.
  PlanPages(grids, paged);
}

void TextureImages::PlanPages(std::span<const Grid> grids, const std::vector<size_t>& paged) {
  int64_t side = 0;
  for (const size_t g : paged) {
    // The lookup is repeated here; it is not empty because only grids with a texture were put in
    // |paged|.
    side = std::max<int64_t>(side, FindNodeTexture(file_, file_.nodes[grids[g].node])->image.width);
  }
  if (side == 0) return;
  // With the largest grid 256 pixels across, 4096 / 256 = 16 grids fit along a page side, so a
  // page covers a block of 16 x 16 grids. A grid wider than a page still gets one per page.
  const int64_t per_page = std::max<int64_t>(1, kPageSide / side);
  std::map<std::pair<int64_t, int64_t>, std::vector<size_t>> pages;  // by row, then column
  for (const size_t g : paged) {
    // FloorDivide sends row -1 to page -1 rather than page 0, so blocks stay aligned for negative
    // places.
    pages[{FloorDivide(grids[g].row, per_page), FloorDivide(grids[g].column, per_page)}].push_back(
        g);
  }
  // A page is sized by the bounding box of its members, so a partly filled block gives a smaller
  // picture.
  for (const auto& [place, members] : pages) {
    int64_t first_column = grids[members[0]].column, last_column = first_column;
    int64_t first_row = grids[members[0]].row, last_row = first_row;
    for (const size_t g : members) {
      first_column = std::min(first_column, grids[g].column);
      last_column = std::max(last_column, grids[g].column);
      first_row = std::min(first_row, grids[g].row);
      last_row = std::max(last_row, grids[g].row);
    }
    Source source;
    source.kind = Source::Kind::kPage;
    source.side = side;
    source.width = (last_column - first_column + 1) * side;
    source.height = (last_row - first_row + 1) * side;
    for (const size_t g : members) {
      // Every grid takes side pixels each way, measured from the block's south-west corner. A grid
      // with fewer pixels is stretched to fit by Draw.
      const Placed placed{grids[g].node, (grids[g].column - first_column) * side,
                          (grids[g].row - first_row) * side};
      source.members.push_back(placed);
      GridTexture& texture = grid_textures_[g];
      // This is the index the page will have once it is pushed below.
      texture.image = static_cast<int>(sources_.size());
      texture.u0 = static_cast<double>(placed.x) / source.width;
      texture.v0 = static_cast<double>(placed.y) / source.height;
      texture.size_u = static_cast<double>(side) / source.width;
      texture.size_v = static_cast<double>(side) / source.height;
    }
    sources_.push_back(std::move(source));
  }
}

RgbImage TextureImages::MakeImage(int image) const {
  // at() throws for an image number outside the planned pictures.
  const Source& source = sources_.at(static_cast<size_t>(image));
  RgbImage out;
  out.width = static_cast<int>(source.width);
  out.height = static_cast<int>(source.height);
  const TextureBlock& block = file_.texture;
  switch (source.kind) {
    case Source::Kind::kMap: {
      out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
      const TextureImage& map = block.maps[source.index];
      Draw(file_, map, source.format, 0, 0, map.width, map.rows, &out);
      break;
    }
    case Source::Kind::kTiles: {
      out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
      // Each tile takes a quarter of the picture's width and height.
      const int64_t width = source.width / kTilesAcross, height = source.height / kTilesAcross;
      const size_t first = source.index * kTilesPerMap;
      // Tiles beyond those the file holds leave their place black.
      for (size_t t = 0; t < kTilesPerMap && first + t < block.tiles.size(); ++t) {
        // Tile t goes to column t % 4 and row t / 4, counted from the bottom. This matches the
        // tile row and column the constructor used for each grid's square.
        Draw(file_, block.tiles[first + t], source.format,
             static_cast<int64_t>(t % kTilesAcross) * width,
             static_cast<int64_t>(t / kTilesAcross) * height, width, height, &out);
      }
      break;
    }
    case Source::Kind::kPage: {
      // Between the grids of a page: a neutral grey that filtering may reach.
      out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 128);
      for (const Placed& placed : source.members) {
        const TrnNode& node = file_.nodes[static_cast<size_t>(placed.node)];
        // Members were taken only from grids whose texture was found, so the optional is filled.
        const std::optional<NodeTexture> texture = FindNodeTexture(file_, node);
        Draw(file_, texture->image, texture->format, placed.x, placed.y, source.side, source.side,
             &out);
      }
      break;
    }
  }
  return out;
}

}  // namespace dunecast
