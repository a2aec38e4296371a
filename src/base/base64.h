#pragma once
// Base64 (the standard alphabet, with padding), for binary data embedded in text files.

#include <cstdint>
#include <span>
#include <string>

namespace dunecast {

std::string EncodeBase64(std::span<const uint8_t> bytes);

}  // namespace dunecast
