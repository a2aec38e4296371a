#pragma once
// Test helpers for the block coder's packed streams: a bit writer to hand-assemble streams
// code by code, and a plain reference packer written from the stream format alone (hash map
// dictionary, no size limit), so that tests can make streams of any shape.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace dunecast::testing {

// Codes written most significant bit first; Finish() fills the last byte with zero bits and
// puts the total length in front.
class PackedStreamWriter {
 public:
  void Code(uint32_t value, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      if (mask_ == 0x80) bytes_.push_back(0);
      if ((value >> bit) & 1) bytes_.back() |= mask_;
      mask_ = mask_ == 1 ? 0x80 : mask_ >> 1;
    }
  }
  std::vector<uint8_t> Finish() const {
    std::vector<uint8_t> stream(4);
    const uint32_t total = static_cast<uint32_t>(bytes_.size() + 4);
    for (int i = 0; i < 4; ++i) stream[i] = static_cast<uint8_t>(total >> (8 * i));
    stream.insert(stream.end(), bytes_.begin(), bytes_.end());
    return stream;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t mask_ = 0x80;
};

// Packs a non-empty block the way the coder's stream format prescribes: widen after code 511,
// 1023, ... has been assigned, reset after 32767. Never falls back to raw bytes.
// |resets|, when given, receives the number of reset codes written.
inline std::vector<uint8_t> ReferencePack(const std::vector<uint8_t>& block,
                                          int* resets = nullptr) {
  PackedStreamWriter writer;
  std::unordered_map<uint32_t, uint32_t> dictionary;  // prefix << 8 | byte -> code
  dictionary.reserve(4096);
  uint32_t next = 259;
  uint32_t limit = 511;
  int width = 9;
  uint32_t prefix = block.at(0);
  for (size_t i = 1; i < block.size(); ++i) {
    const uint8_t b = block[i];
    const uint32_t key = prefix << 8 | b;
    auto found = dictionary.find(key);
    if (found != dictionary.end()) {
      prefix = found->second;
      continue;
    }
    dictionary[key] = next++;
    writer.Code(prefix, width);
    prefix = b;
    if (next > 32767) {
      writer.Code(258, width);
      if (resets != nullptr) ++*resets;
      dictionary.clear();
      next = 259;
      limit = 511;
      width = 9;
    } else if (next > limit) {
      writer.Code(257, width);
      limit = limit * 2 + 1;
      ++width;
    }
  }
  writer.Code(prefix, width);
  writer.Code(256, width);
  return writer.Finish();
}

}  // namespace dunecast::testing
