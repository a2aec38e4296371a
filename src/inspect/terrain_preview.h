#pragma once
// A top-down picture of a read .trn file: the leaf grids drawn at their places, North up,
// shaded by their normals with light from the north-west, and coloured by elevation or, where
// a leaf carries a texture, by the texture.

#include "image/rgb_image.h"
#include "trn/trn_file.h"

namespace dunecast {

using PreviewImage = RgbImage;

// The longer side of the picture is |size| pixels; the other follows the target's shape.
PreviewImage RenderPreview(const TrnFile& file, int size);

}  // namespace dunecast
