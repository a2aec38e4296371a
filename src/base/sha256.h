#pragma once
// SHA-256 digests, used to summarise large byte arrays (pixels, lookup tables) in reports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dunecast {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  void Update(std::span<const uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
  // Ends the message; the object must not be updated afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes so far
};

// Lower-case hexadecimal digest of the bytes.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace dunecast
