// The TGA decoder on any bytes: it refuses or decodes, and a decoded image has exactly the
// size its header gives. Decoding again into the same image (its buffers reused, also after
// a larger 32-bit image) gives the same pixels.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "image/tga_image.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckDecoded(bool ok, const dunecast::TgaImage& image) {
  if (!ok) {
    Check(image.Pixels.empty() && image.AlphaPlane.empty() && image.Width() == 0);
    return;
  }
  const size_t pixels = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
  Check(image.Width() > 0 && image.Height() > 0);
  Check(static_cast<int64_t>(pixels) <= dunecast::kMaxTgaPixels);
  Check(image.Pixels.size() == pixels * static_cast<size_t>(image.BytesPerPixel()));
  Check(image.AlphaPlane.size() == (image.PixelDepth() == 32 ? pixels : 0));
  Check((image.Header.ImageDescriptor & 32) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dunecast::TgaHeader header;
  const bool header_ok = dunecast::ParseTgaHeader(data, size, &header);

  dunecast::TgaImage fresh;
  const bool ok = dunecast::DecodeTga(data, size, fresh);
  CheckDecoded(ok, fresh);
  Check(!ok || header_ok);
  if (ok) {
    Check(fresh.Width() == header.ImageWidth && fresh.Height() == header.ImageHeight);
  }

  dunecast::fuzz::TgaShape larger;
  larger.depth = 32;
  larger.width = 9;
  larger.height = 7;
  const std::vector<uint8_t> previous = dunecast::fuzz::PatternTga(larger);
  dunecast::TgaImage reused;
  Check(dunecast::DecodeTga(previous.data(), previous.size(), reused));
  const bool again = dunecast::DecodeTga(data, size, reused);
  Check(again == ok);
  CheckDecoded(again, reused);
  if (ok) Check(reused.Pixels == fresh.Pixels && reused.AlphaPlane == fresh.AlphaPlane);
  return 0;
}
