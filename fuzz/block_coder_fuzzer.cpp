// The block coder on any block: the result never exceeds the block, a packed stream carries
// its own length, packing is deterministic (coders that have packed different blocks before
// give the same bytes), and every packed block decodes to itself.
//
// Input: a mode byte, then the block. With the mode 0xA5 the block is instead made from the
// input: up to 256 KiB of a few distinct bytes, long and repetitive enough to fill the
// dictionary and pass its reset at code 32767 while still packing. (Such blocks take a
// thousand times longer, so the mode is one value of 256.) The decoder also reads the whole
// input as a stream: it refuses or decodes within its block, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coder/block_coder.h"
#include "coder/block_decoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

uint32_t LengthWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A block drawn from a few values by a small generator seeded from the input, in runs, so
// that it packs yet creates many dictionary entries. The first bytes choose the length, the
// number of values and how long the runs are.
std::vector<uint8_t> MadeBlock(const uint8_t* data, size_t size) {
  uint32_t state = 0x9E3779B9u;
  for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 0x01000193u;
  const size_t length = size >= 2 ? (static_cast<size_t>(data[0]) << 8 | data[1]) * 4 : 0;
  const uint32_t alphabet = size >= 3 ? data[2] % 16u + 1u : 2u;
  const uint32_t run_mask = size >= 4 ? data[3] % 4u : 3u;  // a new value at 1 in 2^run_mask
  std::vector<uint8_t> block(length);
  uint8_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if ((state & run_mask) == 0) value = static_cast<uint8_t>('a' + (state >> 8) % alphabet);
    block[i] = value;
  }
  return block;
}

// The coders and the decoder serve the whole run, as one build's do. The second coder also
// packs every block reversed, so the two have different histories: what a coder packed before
// must not change what it packs next. (A coder per input would spend most of the run making
// dictionaries.)
struct LongLived {
  dunecast::BlockCoder coder;
  dunecast::BlockCoder other_coder;
  dunecast::BlockDecoder decoder;
};

LongLived& Shared() {
  static LongLived shared;
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  LongLived& shared = Shared();
  dunecast::BlockDecoder& decoder = shared.decoder;
  std::vector<uint8_t> decoded(4624);
  const dunecast::Result<dunecast::DecodedStream> any = decoder.Decode({data, size}, decoded);
  Check(!any || (any->stream_size <= size && any->output_size <= decoded.size()));
  Check(any || !any.message().empty());

  const std::vector<uint8_t> block =
      data[0] == 0xA5 ? MadeBlock(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
  if (block.empty()) return 0;
  const size_t room = block.size() < 4 ? 4 : block.size();

  std::vector<uint8_t> packed(room);
  const size_t length = shared.coder.CompressBlock(block.data(), packed.data(), block.size());
  Check(length <= block.size());
  packed.resize(length);
  std::vector<uint8_t> again(room);
  Check(shared.other_coder.CompressBlock(block.data(), again.data(), block.size()) == length);
  again.resize(length);
  Check(again == packed);
  if (data[0] != 0xA5) {  // made blocks are long enough without a second pass
    const std::vector<uint8_t> reversed(block.rbegin(), block.rend());
    std::vector<uint8_t> scratch(room);
    shared.other_coder.CompressBlock(reversed.data(), scratch.data(), reversed.size());
  }

  const bool raw = length == block.size() && std::memcmp(packed.data(), block.data(), length) == 0;
  Check(raw || (length >= 4 && LengthWord(packed.data()) == length));
  if (!raw) {
    std::vector<uint8_t> unpacked(block.size());
    const dunecast::Result<dunecast::DecodedStream> result = decoder.Decode(packed, unpacked);
    Check(result && result->stream_size == length && result->output_size == block.size() &&
          unpacked == block);
  }
  return 0;
}
