#pragma once
// Packs byte blocks with an LZW coder that has explicit control codes, or hands a block back
// raw when packing would not make it fit into its own size. The coder owns its dictionary,
// so each build (or thread) uses its own coder.
// The packed stream is laid out in format/block_codes.h.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dunecast {

class BlockCoder {
 public:
  BlockCoder();
  ~BlockCoder();
  BlockCoder(const BlockCoder&) = delete;
  BlockCoder& operator=(const BlockCoder&) = delete;

  // Writes at most |size| bytes to |destination| (which has room for max(size, 4) bytes) and
  // returns their count: a packed stream when smaller than |size|; when equal, either a
  // packed stream of exactly that length or the raw block.
  size_t CompressBlock(const uint8_t* source, uint8_t* destination, size_t size);

 private:
  // Open addressing over a prime number of slots. An entry is one word: the key (byte << 15 |
  // prefix) in bits 0..22, its code in bits 23..37 and a generation stamp above. An entry
  // counts only while its stamp equals the current generation, so a reset costs one increment
  // instead of a pass over the table.
  static constexpr int32_t kTableSize = 35023;
  static constexpr int kCodeShift = 23;
  static constexpr int kStampShift = 38;
  static constexpr uint64_t kLastGeneration = (uint64_t{1} << (64 - kStampShift)) - 1;
  using Entry = uint64_t;

  bool EnsureTable();
  void ResetDictionary();
  // The packed stream's length, or 0 when it would not fit into |size| bytes.
  size_t Pack(const uint8_t* source, uint8_t* destination, size_t size);

  std::unique_ptr<Entry[]> table_;
  uint64_t generation_ = 0;
};

}  // namespace dunecast
