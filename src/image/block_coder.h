#pragma once
// Packs byte blocks with an LZW coder that has explicit control codes, or hands a block back
// raw when packing would not make it fit into its own size. The coder owns its dictionary,
// so each build (or thread) uses its own coder.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunecast {

class BlockCoder {
 public:
  BlockCoder();
  // Writes at most |size| bytes to |destination| (which has room for max(size, 4) bytes) and
  // returns their count: a packed stream when smaller than |size|; when equal, either a
  // packed stream of exactly that length or the raw block.
  size_t CompressBlock(const uint8_t* source, uint8_t* destination, size_t size);

 private:
  struct Entry {
    uint32_t stamp;  // the call that filled the entry; other stamps read as empty
    int32_t code;
    int32_t prefix;
    uint8_t byte;
  };
  std::vector<Entry> table_;
  uint32_t generation_ = 0;
};

}  // namespace dunecast
