#pragma once
// Where a texture stage writes the texture block. The build's writer stands behind it, so no
// stage holds the output stream; the stage writes as it loads, one map at a time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace dunecast {

class TextureBlockOutput {
 public:
  virtual ~TextureBlockOutput() = default;
  // Each is false when the write failed; the output has reported it already.
  [[nodiscard]] virtual bool WriteWords(std::span<const uint32_t> words) = 0;  // little-endian
  [[nodiscard]] virtual bool WritePixels(const uint8_t* pixels, size_t size) = 0;
};

}  // namespace dunecast
