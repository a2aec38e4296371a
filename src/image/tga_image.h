#pragma once
// TGA images of types 2 (uncompressed) and 10 (run-length encoded) with 16, 24 or 32 bits per
// pixel, held top-down. 24- and 32-bit pixels are held as red, green, blue bytes (the alpha
// of a 32-bit image goes to a plane of its own); 16-bit pixels as stored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/input_files.h"
#include "base/job_control.h"

namespace dunecast {

struct TgaHeader {
  uint8_t IdLength = 0;
  uint8_t CmapType = 0;
  uint8_t ImageType = 0;
  uint16_t CmapFirst = 0;
  uint16_t CmapLength = 0;
  uint8_t CmapEntrySize = 0;
  uint16_t XOrigin = 0;
  uint16_t YOrigin = 0;
  int16_t ImageWidth = 0;
  int16_t ImageHeight = 0;
  uint8_t PixelDepth = 0;
  uint8_t ImageDescriptor = 0;
};

// A decoded image. Its buffers are reused by the next load into the same object, so a stage
// that reads many images allocates only when a larger one comes.
struct TgaImage {
  TgaHeader Header;
  std::vector<uint8_t> Pixels;      // rows top-down, no gaps; size = width * height * bytes
  std::vector<uint8_t> AlphaPlane;  // 32-bit images only, else empty
  std::vector<uint8_t> RowBuffer;   // scratch for turning the image
  std::string SourceName;

  int Width() const { return Header.ImageWidth; }
  int Height() const { return Header.ImageHeight; }
  int PixelDepth() const { return Header.PixelDepth; }
  // Bytes per pixel in Pixels: 3 for 24 and 32 bits, 2 for 16.
  int BytesPerPixel() const { return Header.PixelDepth == 16 ? 2 : 3; }
};

// The most pixels an image may hold (16384 x 16384, or any other shape of that area): 768 MiB
// of colour bytes and 256 MiB of alpha, and every byte offset fits a signed 32-bit number.
constexpr int64_t kMaxTgaPixels = int64_t{16384} * 16384;

constexpr size_t kTgaHeaderSize = 18;

// The header at the start of |bytes| as it stands, whatever its type, depth and size (which
// ParseTgaHeader checks). False when |bytes| are shorter than a header.
bool DecodeTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* header);
// Reads and checks the 18-byte header at the start of |bytes|. False when it is short or
// refused (type other than 2 and 10, depth other than 16, 24, 32, width or height below 1,
// more than kMaxTgaPixels pixels).
bool ParseTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* header);
// The header of a file; false when the file does not open or the header is refused.
bool ReadTgaHeaderFile(const std::string& path, TgaHeader* header);
bool ReadTgaHeader(const SharedInput& file, TgaHeader* header);
// Decodes a whole file held in memory into |image|, reusing its buffers. The image ID field
// and, for colour map type 1, the colour map are skipped. A file whose data cannot hold the
// image, or whose run-length packet runs past the end of the image, is refused before or
// while decoding. On failure the image holds no pixels (never a half-filled image); a job
// asked to stop fails the decoding too.
bool DecodeTga(const uint8_t* bytes, size_t size, TgaImage& image, const JobControl& job = {});
// Reads and decodes a file, reading no more of it than its header says the image can take.
// On failure the image holds no pixels.
bool LoadTga(const std::string& path, TgaImage& image, const JobControl& job = {});
bool LoadTga(const SharedInput& file, TgaImage& image, const JobControl& job = {});

}  // namespace dunecast
