#include "image/tga_image.h"

namespace dunecast {

// Placeholder until the TGA reader lands.
bool ParseTgaHeader(const uint8_t*, size_t, TgaHeader*) { return false; }
bool ReadTgaHeaderFile(const std::string&, TgaHeader*) { return false; }
bool DecodeTga(const uint8_t*, size_t, TgaImage& image) {
  image.Pixels.clear();
  return false;
}
bool LoadTga(const std::string&, TgaImage& image) {
  image.Pixels.clear();
  return false;
}

}  // namespace dunecast
