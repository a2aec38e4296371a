#include "tga_writer.h"

#include "base/file_io.h"

namespace dunecast::examples {

namespace {

// One pixel as the file stores it: blue, green, red(, alpha), or the 16-bit word.
std::vector<uint8_t> StoredPixel(const TgaPicture& picture, size_t index) {
  const int bytes = picture.depth / 8;
  const uint8_t* p = picture.pixels.data() + index * static_cast<size_t>(bytes);
  if (picture.depth == 16) return {p[0], p[1]};
  std::vector<uint8_t> stored = {p[2], p[1], p[0]};
  if (picture.depth == 32) stored.push_back(p[3]);
  return stored;
}

void AppendRunLength(std::vector<uint8_t>& out, const std::vector<std::vector<uint8_t>>& row) {
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), row[i].begin(), row[i].end());
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < row.size() && literal < 128 &&
           !(i + literal + 1 < row.size() && row[i + literal] == row[i + literal + 1])) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    for (size_t k = 0; k < literal; ++k) out.insert(out.end(), row[i + k].begin(), row[i + k].end());
    i += literal;
  }
}

}  // namespace

bool WriteTga(const std::string& path, const TgaPicture& picture, bool run_length, bool top_down) {
  std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(run_length ? 10 : 2), 0, 0, 0, 0, 0,
                              0, 0, 0, 0};
  out.push_back(static_cast<uint8_t>(picture.width));
  out.push_back(static_cast<uint8_t>(picture.width >> 8));
  out.push_back(static_cast<uint8_t>(picture.height));
  out.push_back(static_cast<uint8_t>(picture.height >> 8));
  out.push_back(static_cast<uint8_t>(picture.depth));
  out.push_back(static_cast<uint8_t>((top_down ? 0x20 : 0) | (picture.depth == 32 ? 8 : 0)));
  for (int stored_row = 0; stored_row < picture.height; ++stored_row) {
    const int row = top_down ? stored_row : picture.height - 1 - stored_row;
    std::vector<std::vector<uint8_t>> pixels;
    for (int column = 0; column < picture.width; ++column) {
      pixels.push_back(StoredPixel(picture, static_cast<size_t>(row) * picture.width + column));
    }
    if (run_length) {
      AppendRunLength(out, pixels);
    } else {
      for (const auto& pixel : pixels) out.insert(out.end(), pixel.begin(), pixel.end());
    }
  }
  return WriteFileBytes(path, out.data(), out.size());
}

}  // namespace dunecast::examples
