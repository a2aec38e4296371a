/*
 * Writes a TgaPicture as an 18-byte TGA header followed by its rows. Pixels are stored top-down in
 * the picture and may be written bottom-up in the file. StoredRow converts each row to the file's
 * byte order. AppendRunLength can then pack that row into run and literal packets. The whole
 * buffer is handed to WriteFileBytes in one call.
 */
#include "tga_writer.h"

#include <cstddef>
#include <cstring>

#include "base/file_io.h"

namespace dunecast::examples {

namespace {

// One row as the file stores its pixels: blue, green, red(, alpha), or the 16-bit words.
void StoredRow(const TgaPicture& picture, int row, std::vector<uint8_t>& out) {
  const size_t bytes = static_cast<size_t>(picture.depth / 8);
  const uint8_t* p = picture.pixels.data() + static_cast<size_t>(row) * picture.width * bytes;
  out.assign(p, p + static_cast<size_t>(picture.width) * bytes);
  if (picture.depth == 16) return;
  // Swaps red and blue for 24 and 32 bits. The file expects blue first, and alpha stays at offset
  // 3.
  for (size_t i = 0; i < out.size(); i += bytes) std::swap(out[i], out[i + 2]);
}

void AppendRunLength(std::vector<uint8_t>& out, const std::vector<uint8_t>& row, size_t bytes) {
  const size_t count = row.size() / bytes;
  const auto same = [&](size_t a, size_t b) {
    return std::memcmp(row.data() + a * bytes, row.data() + b * bytes, bytes) == 0;
  };
  const auto append = [&](size_t first, size_t pixels) {
    out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(first * bytes),
               row.begin() + static_cast<ptrdiff_t>((first + pixels) * bytes));
  };
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i + run, i)) ++run;
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      append(i, 1);
      i += run;
      continue;
    }
    size_t literal = 1;
    // A literal stops before two equal neighbours so that they can begin a run. For A A A B C C
    // this gives 0x82 A, then 0x00 B, then 0x81 C.
    while (i + literal < count && literal < 128 &&
           !(i + literal + 1 < count && same(i + literal, i + literal + 1))) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    append(i, literal);
    i += literal;
  }
}

}  // namespace

bool WriteTga(const std::string& path, const TgaPicture& picture, bool run_length, bool top_down) {
  // Type 10 marks a run-length true-colour image and type 2 an uncompressed one. The sizes that
  // follow are little-endian.
  std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(run_length ? 10 : 2), 0, 0, 0, 0, 0, 0, 0,
                              0, 0};
  out.push_back(static_cast<uint8_t>(picture.width));
  out.push_back(static_cast<uint8_t>(picture.width >> 8));
  out.push_back(static_cast<uint8_t>(picture.height));
  out.push_back(static_cast<uint8_t>(picture.height >> 8));
  out.push_back(static_cast<uint8_t>(picture.depth));
  // Bit 0x20 puts the origin at the top. The value 8 declares eight alpha bits for 32-bit
  // pictures.
  out.push_back(static_cast<uint8_t>((top_down ? 0x20 : 0) | (picture.depth == 32 ? 8 : 0)));
  out.reserve(out.size() + picture.pixels.size());
  std::vector<uint8_t> row;
  for (int stored_row = 0; stored_row < picture.height; ++stored_row) {
    // A bottom-up file starts with the picture's last row.
    StoredRow(picture, top_down ? stored_row : picture.height - 1 - stored_row, row);
    if (run_length) {
      AppendRunLength(out, row, static_cast<size_t>(picture.depth / 8));
    } else {
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return WriteFileBytes(path, out.data(), out.size());
}

}  // namespace dunecast::examples
