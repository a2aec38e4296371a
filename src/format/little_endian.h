#pragma once
// Little-endian words on byte buffers, with no alignment needed: every integer and float of
// the .trn file, the packed streams' length words, 16-bit pixels and TGA header fields.

#include <cstdint>
#include <cstring>
#include <vector>

namespace dunecast {

inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(LoadU32(p));
}
inline float LoadF32(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Each store returns the position after the stored word.
inline uint8_t* StoreU16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  return p + 2;
}
inline uint8_t* StoreU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
  return p + 4;
}
inline uint8_t* StoreI32(uint8_t* p, int32_t value) {
  return StoreU32(p, static_cast<uint32_t>(value));
}
inline uint8_t* StoreF32(uint8_t* p, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return StoreU32(p, bits);
}

inline void AppendU16(std::vector<uint8_t>& bytes, uint16_t value) {
  uint8_t word[2];
  StoreU16(word, value);
  bytes.insert(bytes.end(), word, word + 2);
}
inline void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
  uint8_t word[4];
  StoreU32(word, value);
  bytes.insert(bytes.end(), word, word + 4);
}
inline void AppendF32(std::vector<uint8_t>& bytes, float value) {
  uint8_t word[4];
  StoreF32(word, value);
  bytes.insert(bytes.end(), word, word + 4);
}

}  // namespace dunecast
