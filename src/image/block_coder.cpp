#include "image/block_coder.h"

#include <cstring>

namespace dunecast {

BlockCoder::BlockCoder() = default;

// Placeholder until the coder lands: every block is stored raw.
size_t BlockCoder::CompressBlock(const uint8_t* source, uint8_t* destination, size_t size) {
  if (size != 0) std::memcpy(destination, source, size);
  return size;
}

}  // namespace dunecast
