#include "texture/texture_propagation.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/allocation.h"
#include "image/pixel_layouts.h"
#include "specifier/terrain_spec.h"
#include "texture/pixel_reduction.h"

namespace dunecast {

namespace {

class Propagation {
 public:
  Propagation(int format, int side, const ColorMap* map, const JobControl& job)
      : side_(side),
        bytes_(TextureFormatBytes(format)),
        reducer_(TextureFormatLayout(format), map),
        job_(job) {}

  // The subtree's interior nodes, children before their parent.
  void Visit(TerrainNode& node) {
    if (node.IsLeaf() || job_.StopRequested()) return;
    for (int slot = 0; slot < 256; ++slot) {
      if (TerrainNode* child = node.Child(slot)) Visit(*child);
    }
    Reduce(node);
  }

  // The node's own texture, from its children's.
  void Reduce(TerrainNode& node) {
    if (job_.StopRequested()) return;
    job_.Advance();
    if (node.TextureFormat == kTextureFif || bytes_ == 0 || side_ <= 0) return;
    const uint64_t length = TextureLength();
    node.TexturePixels.reset();
    node.TextureParam = 0;
    if (length <= UINT32_MAX) node.TexturePixels = TryMakeZeroedArray<uint8_t>(length);
    if (!node.TexturePixels) return;
    uint8_t* const pixels = node.TexturePixels.get();
    node.TextureParam = static_cast<uint32_t>(length);

    const int q = side_ / 16;
    for (int m = 0; m < 16; ++m) {
      for (int k = 0; k < 16; ++k) {
        const TerrainNode* child = node.Child(m * 16 + k);
        // A child holds a side x side texture only when a placement or this propagation
        // gave it one; anything else has nothing to reduce.
        if (child == nullptr || child->TexturePixels == nullptr || child->TextureParam < length) {
          continue;
        }
        const size_t offset = (static_cast<size_t>(m) * side_ * q + static_cast<size_t>(k) * q) *
                              static_cast<size_t>(bytes_);
        reducer_.Reduce(pixels + offset, child->TexturePixels.get(), q, q, side_, side_, 4);
      }
    }
  }

 private:
  uint64_t TextureLength() const {
    return static_cast<uint64_t>(side_) * static_cast<uint64_t>(side_) *
           static_cast<uint64_t>(bytes_);
  }

  int side_;
  int bytes_;
  PixelReducer reducer_;
  const JobControl& job_;
};

}  // namespace

void PropagateTextures(TerrainNode& node, int side, const ColorMap* map, const JobControl& job,
                       ThreadPool* pool) {
  if (node.IsLeaf()) return;
  PoolOrOneThread threads(pool);
  // Each worker its own reducer: a reducer keeps scratch between calls.
  std::vector<std::unique_ptr<Propagation>> workers;
  for (int w = 0; w < threads->Threads(); ++w) {
    workers.push_back(std::make_unique<Propagation>(node.TextureFormat, side, map, job));
  }
  // A node's texture depends only on its own subtree, so the children's subtrees are
  // independent and the bytes are the same in any order.
  std::vector<TerrainNode*> children;
  for (int slot = 0; slot < 256; ++slot) {
    if (TerrainNode* child = node.Child(slot)) children.push_back(child);
  }
  threads->ForEach(children.size(), 1, [&](size_t begin, size_t end, int worker) {
    for (size_t i = begin; i < end; ++i) workers[static_cast<size_t>(worker)]->Visit(*children[i]);
  });
  workers[0]->Reduce(node);
}

}  // namespace dunecast
