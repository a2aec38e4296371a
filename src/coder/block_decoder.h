#pragma once
// Unpacks the streams of the block coder, laid out in format/block_codes.h.
//
// The decoder is strict, so that a reader can tell a packed stream from raw bytes: the length
// word must lie within the given bytes, the end code must finish exactly at the length word's
// end with zero fill bits, and the output may not run past its block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

namespace dunecast {

// A stream that decoded. A failure's message names the file position of the fault.
struct DecodedStream {
  size_t output_size = 0;    // bytes decoded
  uint32_t stream_size = 0;  // the stream's length word
};

// Owns the dictionary so that decoding many blocks allocates it once.
class BlockDecoder {
 public:
  BlockDecoder();
  // Decodes the stream at the start of |stream| into |output|. |base_position| is the file
  // position of the stream's first byte, used in error messages. Bytes of |output| past the
  // decoded ones may be overwritten.
  Result<DecodedStream> Decode(std::span<const uint8_t> stream, std::span<uint8_t> output,
                               uint64_t base_position = 0);

 private:
  // Entry code -> where its bytes first appeared in the output, and how many.
  struct Entry {
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Entry> entries_;
};

// One-off convenience: decodes |stream| into exactly |expected_size| bytes.
Result<DecodedStream> DecodeBlockExactly(std::span<const uint8_t> stream,
                                         std::vector<uint8_t>& output, size_t expected_size,
                                         uint64_t base_position = 0);

}  // namespace dunecast
