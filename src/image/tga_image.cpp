#include "image/tga_image.h"

#include <algorithm>
#include <cstring>

#include "base/allocation.h"
#include "base/file_io.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

constexpr uint8_t kTopLeftOrigin = 32;
// Pixels decoded between two looks at the job: well under a millisecond.
constexpr size_t kPixelsPerCheck = size_t{1} << 16;

// Where the pixel data begins: after the header, the image ID field and, when the file says
// it has one, the colour map (whose entries are stored in whole bytes).
size_t PixelDataOffset(const TgaHeader& header) {
  size_t offset = kTgaHeaderSize + header.IdLength;
  if (header.CmapType == 1) {
    offset += static_cast<size_t>(header.CmapLength) * ((header.CmapEntrySize + 7u) / 8u);
  }
  return offset;
}

// Stores pixel |index| from its file bytes: 16-bit values as stored, colour bytes turned from
// blue, green, red into red, green, blue, and the fourth byte of 32-bit pixels into the alpha.
template <int Depth>
void StorePixel(const uint8_t* source, size_t index, uint8_t* pixels, uint8_t* alpha) {
  if constexpr (Depth == 16) {
    pixels[index * 2] = source[0];
    pixels[index * 2 + 1] = source[1];
  } else {
    uint8_t* out = pixels + index * 3;
    out[0] = source[2];
    out[1] = source[1];
    out[2] = source[0];
    if constexpr (Depth == 32) alpha[index] = source[3];
  }
}

template <int Depth>
bool DecodeUncompressed(const uint8_t* data, size_t data_size, size_t pixel_count, uint8_t* pixels,
                        uint8_t* alpha, const JobControl& job) {
  constexpr size_t kFileBytes = Depth / 8;
  if (data_size / kFileBytes < pixel_count) return false;
  for (size_t start = 0; start < pixel_count; start += kPixelsPerCheck) {
    if (job.StopRequested()) return false;
    const size_t end = std::min(pixel_count, start + kPixelsPerCheck);
    for (size_t i = start; i < end; ++i) StorePixel<Depth>(data + i * kFileBytes, i, pixels, alpha);
  }
  return true;
}

// Run-length packets until the image is full. A packet that would run past the end of the
// image, or that the data ends inside, refuses the file.
template <int Depth>
bool DecodeRunLength(const uint8_t* data, size_t data_size, size_t pixel_count, uint8_t* pixels,
                     uint8_t* alpha, const JobControl& job) {
  constexpr size_t kFileBytes = Depth / 8;
  size_t position = 0;
  size_t written = 0;
  size_t next_check = 0;
  while (written < pixel_count) {
    if (written >= next_check) {
      if (job.StopRequested()) return false;
      next_check = written + kPixelsPerCheck;
    }
    if (position >= data_size) return false;
    const uint8_t packet = data[position++];
    const size_t count = static_cast<size_t>(packet & 127) + 1;
    if (count > pixel_count - written) return false;
    if ((packet & 128) != 0) {
      if (data_size - position < kFileBytes) return false;
      for (size_t k = 0; k < count; ++k) {
        StorePixel<Depth>(data + position, written + k, pixels, alpha);
      }
      position += kFileBytes;
    } else {
      if ((data_size - position) / kFileBytes < count) return false;
      for (size_t k = 0; k < count; ++k) {
        StorePixel<Depth>(data + position + k * kFileBytes, written + k, pixels, alpha);
      }
      position += count * kFileBytes;
    }
    written += count;
  }
  return true;
}

template <int Depth>
bool DecodePixels(uint8_t image_type, const uint8_t* data, size_t data_size, size_t pixel_count,
                  uint8_t* pixels, uint8_t* alpha, const JobControl& job) {
  return image_type == 2
             ? DecodeUncompressed<Depth>(data, data_size, pixel_count, pixels, alpha, job)
             : DecodeRunLength<Depth>(data, data_size, pixel_count, pixels, alpha, job);
}

// Exchanges row i with row rows - 1 - i for the upper half; an odd middle row stays. False,
// part done, when the job is asked to stop.
bool ReverseRows(uint8_t* buffer, size_t row_bytes, size_t rows, std::vector<uint8_t>& scratch,
                 const JobControl& job) {
  if (scratch.size() < row_bytes) scratch.resize(row_bytes);
  for (size_t i = 0; i < rows / 2; ++i) {
    if (job.StopRequested()) return false;
    uint8_t* top = buffer + i * row_bytes;
    uint8_t* bottom = buffer + (rows - 1 - i) * row_bytes;
    std::memcpy(scratch.data(), top, row_bytes);
    std::memcpy(top, bottom, row_bytes);
    std::memcpy(bottom, scratch.data(), row_bytes);
  }
  return true;
}

bool DecodeInto(const uint8_t* bytes, size_t size, TgaImage& image, const JobControl& job) {
  TgaHeader header;
  if (!ParseTgaHeader(bytes, size, &header)) return false;
  const size_t offset = PixelDataOffset(header);
  if (offset > size) return false;
  const uint8_t* data = bytes + offset;
  const size_t data_size = size - offset;

  const size_t width = static_cast<size_t>(header.ImageWidth);
  const size_t height = static_cast<size_t>(header.ImageHeight);
  const size_t pixel_count = width * height;
  const size_t file_bytes = header.PixelDepth / 8u;
  const size_t bytes_per_pixel = header.PixelDepth == 16 ? 2 : 3;

  // The data must be able to hold the image before anything is allocated for it: every
  // stored pixel takes its bytes, and a run packet gives at most 128 pixels.
  const size_t most_pixels =
      header.ImageType == 2 ? data_size / file_bytes : data_size / (1 + file_bytes) * 128;
  if (most_pixels < pixel_count) return false;

  const bool allocated = TryGrow([&] {
    image.Pixels.resize(pixel_count * bytes_per_pixel);
    if (header.PixelDepth == 32) {
      image.AlphaPlane.resize(pixel_count);
    } else {
      image.AlphaPlane.clear();
    }
  });
  if (!allocated) return false;

  uint8_t* pixels = image.Pixels.data();
  uint8_t* alpha = image.AlphaPlane.data();
  bool decoded = false;
  switch (header.PixelDepth) {
    case 16:
      decoded =
          DecodePixels<16>(header.ImageType, data, data_size, pixel_count, pixels, alpha, job);
      break;
    case 24:
      decoded =
          DecodePixels<24>(header.ImageType, data, data_size, pixel_count, pixels, alpha, job);
      break;
    default:
      decoded =
          DecodePixels<32>(header.ImageType, data, data_size, pixel_count, pixels, alpha, job);
      break;
  }
  if (!decoded) return false;

  if ((header.ImageDescriptor & kTopLeftOrigin) == 0) {
    bool reversed = false;
    if (!TryGrow([&] {
          reversed = ReverseRows(pixels, width * bytes_per_pixel, height, image.RowBuffer, job);
        }) ||
        !reversed) {
      return false;
    }
    if (header.PixelDepth == 32 && !ReverseRows(alpha, width, height, image.RowBuffer, job)) {
      return false;
    }
    header.ImageDescriptor |= kTopLeftOrigin;
  }
  image.Header = header;
  return true;
}

// A failed load leaves no pixels behind; the buffers keep their capacity for the next load.
void Forget(TgaImage& image) {
  image.Header = TgaHeader();
  image.Pixels.clear();
  image.AlphaPlane.clear();
  image.SourceName.clear();
}

}  // namespace

bool DecodeTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* header) {
  if (bytes == nullptr || size < kTgaHeaderSize) return false;
  TgaHeader parsed;
  parsed.IdLength = bytes[0];
  parsed.CmapType = bytes[1];
  parsed.ImageType = bytes[2];
  parsed.CmapFirst = LoadU16(bytes + 3);
  parsed.CmapLength = LoadU16(bytes + 5);
  parsed.CmapEntrySize = bytes[7];
  parsed.XOrigin = LoadU16(bytes + 8);
  parsed.YOrigin = LoadU16(bytes + 10);
  parsed.ImageWidth = static_cast<int16_t>(LoadU16(bytes + 12));
  parsed.ImageHeight = static_cast<int16_t>(LoadU16(bytes + 14));
  parsed.PixelDepth = bytes[16];
  parsed.ImageDescriptor = bytes[17];
  *header = parsed;
  return true;
}

bool ParseTgaHeader(const uint8_t* bytes, size_t size, TgaHeader* header) {
  TgaHeader parsed;
  if (!DecodeTgaHeader(bytes, size, &parsed)) return false;
  if (parsed.ImageType != 2 && parsed.ImageType != 10) return false;
  if (parsed.PixelDepth != 16 && parsed.PixelDepth != 24 && parsed.PixelDepth != 32) return false;
  if (parsed.ImageWidth <= 0 || parsed.ImageHeight <= 0) return false;
  if (int64_t{parsed.ImageWidth} * parsed.ImageHeight > kMaxTgaPixels) return false;
  *header = parsed;
  return true;
}

bool ReadTgaHeaderFile(const std::string& path, TgaHeader* header) {
  const auto bytes = ReadFilePrefix(path, kTgaHeaderSize);
  return bytes && ParseTgaHeader(bytes->data(), bytes->size(), header);
}

bool ReadTgaHeader(const SharedInput& file, TgaHeader* header) {
  uint8_t bytes[kTgaHeaderSize];
  const size_t got = file.ReadAt(0, bytes, kTgaHeaderSize);
  return ParseTgaHeader(bytes, got, header);
}

bool DecodeTga(const uint8_t* bytes, size_t size, TgaImage& image, const JobControl& job) {
  image.SourceName.clear();
  if (DecodeInto(bytes, size, image, job)) return true;
  Forget(image);
  return false;
}

namespace {

// The most bytes the image of |header| can take from the start of its file: the decoder never
// reads further, so whatever follows in the file is never read. A run-length file is longest
// when every packet holds a single stored pixel.
size_t MostBytesOfImage(const TgaHeader& header) {
  const size_t pixels =
      static_cast<size_t>(header.ImageWidth) * static_cast<size_t>(header.ImageHeight);
  const size_t file_bytes = header.PixelDepth / 8u;
  return PixelDataOffset(header) + pixels * (header.ImageType == 2 ? file_bytes : 1 + file_bytes);
}

}  // namespace

bool LoadTga(const SharedInput& file, TgaImage& image, const JobControl& job) {
  TgaHeader header;
  if (!ReadTgaHeader(file, &header)) {
    Forget(image);
    return false;
  }
  // Never more than the image can take: junk after it is not read.
  const Result<std::vector<uint8_t>> bytes = ReadInputPrefix(file, MostBytesOfImage(header), job);
  if (!bytes || !DecodeTga(bytes->data(), bytes->size(), image, job)) {
    Forget(image);
    return false;
  }
  image.SourceName = file.Path();
  return true;
}

bool LoadTga(const std::string& path, TgaImage& image, const JobControl& job) {
  const std::shared_ptr<const SharedInput> file = SharedInput::Open(path);
  if (!file) {
    Forget(image);
    return false;
  }
  return LoadTga(*file, image, job);
}

}  // namespace dunecast
