#pragma once
// Writes TGA files for the examples: uncompressed or run-length encoded, 16, 24 or 32 bits,
// stored bottom-up (the usual origin) or top-down.

#include <cstdint>
#include <string>
#include <vector>

namespace dunecast::examples {

struct TgaPicture {
  int width = 0;
  int height = 0;
  int depth = 24;  // 16: one 1-5-5-5 word per pixel; 24/32: red, green, blue(, alpha) bytes
  std::vector<uint8_t> pixels;  // rows top-down, in the order above
};

bool WriteTga(const std::string& path, const TgaPicture& picture, bool run_length,
              bool top_down = false);

}  // namespace dunecast::examples
