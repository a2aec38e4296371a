#pragma once
// Unpacks the streams of the block coder: a u32 length word (the stream's own bytes, itself
// included), then codes packed most significant bit first. Codes 0 to 255 are bytes, 256 ends
// the stream, 257 widens the codes by one bit (9 to 15), 258 resets the dictionary, 259 and up
// name dictionary entries in the order the coder created them.
//
// The decoder is strict, so that a reader can tell a packed stream from raw bytes: the length
// word must lie within the given bytes, the end code must finish exactly at the length word's
// end with zero fill bits, and the output may not run past its block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dunecast {

struct BlockDecodeResult {
  bool ok = false;
  size_t output_size = 0;    // bytes decoded (also on failure: how far decoding got)
  uint32_t stream_size = 0;  // the stream's length word
  std::string error;         // names the file position of the fault
};

// Owns the dictionary so that decoding many blocks allocates it once.
class BlockDecoder {
 public:
  BlockDecoder();
  // Decodes the stream at the start of |stream| into |output|. |base_position| is the file
  // position of the stream's first byte, used in error messages.
  BlockDecodeResult Decode(std::span<const uint8_t> stream, std::span<uint8_t> output,
                           uint64_t base_position = 0);

 private:
  // Entry code -> where its bytes first appeared in the output, and how many.
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> lengths_;
};

// One-off convenience: decodes |stream| into exactly |expected_size| bytes.
BlockDecodeResult DecodeBlockExactly(std::span<const uint8_t> stream, std::vector<uint8_t>& output,
                                     size_t expected_size, uint64_t base_position = 0);

}  // namespace dunecast
