#pragma once
// The palette block of the .trn file: first index, colour count, a packed flag, then the
// palette (768 bytes), Lookup555 (32768) and Lookup565 (65536). Packed, each block is a u32
// length n and n bytes from the block coder (n equal to the block's size when it was kept
// raw); unpacked, each block is its bytes alone.

#include "base/file_io.h"
#include "image/block_coder.h"
#include "image/color_map.h"

namespace dunecast {

// Writes the block; |pack| asks for packed blocks, which fall back to raw (packed flag 0)
// when the work buffer cannot be allocated. False as soon as a write fails.
bool WriteColorMap(ColorMap& map, OutputStream& out, bool pack, BlockCoder& coder);

}  // namespace dunecast
