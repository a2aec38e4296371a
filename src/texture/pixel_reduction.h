#pragma once
// Copying textures and shrinking them by powers of two with 2 x 2 box filters. In 555 and 565
// pixels the key colour (magenta) marks holes, and so does the palette index of magenta in
// 8-bit pixels when the palette has one: a filtered pixel with fewer than two opaque sources
// is a hole, and holes never colour their neighbours.

#include <cstdint>
#include <vector>

#include "image/color_map.h"
#include "image/pixel_layouts.h"

namespace dunecast {

// One reducer serves many calls of one layout and palette: the palette's key index is found
// once, and the intermediate image of a multi-level reduction lives in a scratch buffer that
// grows only when a larger reduction comes.
class PixelReducer {
 public:
  // |layout| is 8, 555, 565 or 888; an 8-bit layout filters only with a colour map.
  PixelReducer(PixelLayout layout, const ColorMap* map);

  // Writes width x height destination pixels from a source 2^level times wider and taller
  // (level 0 copies). Pitches are in pixels. False for a layout other than the four; an 8-bit
  // reduction of level 1 or more without a colour map writes nothing and is still true.
  bool Reduce(uint8_t* destination, const uint8_t* source, int width, int height,
              int destination_pitch, int source_pitch, int level);

  // The palette index of the key colour, or -1 (also for layouts other than 8).
  int KeyIndex() const { return key_index_; }

 private:
  // One 2 x 2 pass; |source| may be |destination| when rows shrink in place.
  void Filter(uint8_t* destination, const uint8_t* source, int width, int height,
              int destination_pitch, int source_pitch) const;

  PixelLayout layout_;
  const ColorMap* map_;
  int bytes_ = 0;
  int key_index_ = -1;
  std::vector<uint8_t> scratch_;
};

// What PixelReducer::Reduce takes, as one value.
struct PixelReduction {
  uint8_t* destination = nullptr;
  const uint8_t* source = nullptr;
  int width = 0;
  int height = 0;
  int destination_pitch = 0;
  int source_pitch = 0;
  int level = 0;
};

// A single reduction; callers that reduce many squares keep a PixelReducer instead.
bool ReducePixels(const PixelReduction& reduction, PixelLayout layout, const ColorMap* map);

}  // namespace dunecast
