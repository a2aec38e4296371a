#pragma once
// Writes TGA files: types 2 (uncompressed) and 10 (run-length encoded), 16, 24 or 32 bits per
// pixel, stored bottom row first (the usual origin) or top row first. Files are written whole
// or not at all: a temporary file beside the target is renamed into place on success.

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"

namespace dunecast {

// A picture to write, rows top-down with no gaps. 16 bits: one little-endian 1-5-5-5 word
// per pixel; 24 and 32 bits: red, green, blue (and alpha) bytes.
struct TgaPicture {
  int width = 0;
  int height = 0;
  int depth = 24;
  std::vector<uint8_t> pixels;
};

struct TgaWriteOptions {
  bool run_length = false;
  bool top_down = false;  // rows stored top row first (descriptor bit 5)
};

// Why a picture cannot be written as a TGA file, or an empty string when it can: a depth other
// than 16, 24 or 32, a side outside 1 to 65535, or fewer pixel bytes than the sides need.
std::string TgaPictureProblem(const TgaPicture& picture);

// Writes the whole file to |out|. False when a write fails or the picture is not writable.
[[nodiscard]] bool WriteTga(OutputStream& out, const TgaPicture& picture,
                            const TgaWriteOptions& options = {});

// Writes |path| atomically.
Status WriteTgaFile(const std::string& path, const TgaPicture& picture,
                    const TgaWriteOptions& options = {});

}  // namespace dunecast
