/*
 * Turns a top-down picture into TGA bytes. TgaPictureProblem checks the depth, the sides and the
 * buffer size, and HeaderBytes builds the 18-byte header. WriteTga then emits each row in file
 * order: StoredRow swaps it to blue-green-red, and AppendRunLength packs it when asked.
 * WriteTgaFile runs the same check first, so it can name the problem, then writes through an
 * OutputFile and commits it only after every write succeeded. Beside the picture, only one row and
 * its packed form are held at a time.
 */
#include "image/tga_writer.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "base/format.h"

namespace dunecast {

namespace {

// Width and height each take two header bytes, so 65535 is the largest side.
constexpr int kMaxSide = 65535;
// A run-length packet holds at most this many pixels.
constexpr size_t kMaxPacket = 128;

size_t BytesPerPixel(const TgaPicture& picture) {
  return static_cast<size_t>(picture.depth / 8);
}

// One row as the file stores its pixels: blue, green, red(, alpha), or the 16-bit words.
void StoredRow(const TgaPicture& picture, int row, std::vector<uint8_t>& out) {
  const size_t bytes = BytesPerPixel(picture);
  const size_t row_bytes = static_cast<size_t>(picture.width) * bytes;
  const uint8_t* p = picture.pixels.data() + static_cast<size_t>(row) * row_bytes;
  out.assign(p, p + row_bytes);
  // 16-bit words are already in file order. For 24 and 32 bits only red and blue trade places, so
  // alpha stays fourth.
  if (picture.depth == 16) return;
  for (size_t i = 0; i < out.size(); i += bytes) std::swap(out[i], out[i + 2]);
}

// Runs of equal pixels become run packets; everything else literal packets that stop where
// the next run of two begins.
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
    while (i + run < count && run < kMaxPacket && same(i + run, i)) ++run;
    if (run > 1) {
      // The high bit marks a run and the low seven bits hold the count minus one, so a run of 128
      // pixels gives 0xFF.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      append(i, 1);
      i += run;
      continue;
    }
    // A literal packet grows until the pixel after it starts a pair of equal pixels. For A B C C
    // it takes A B with header byte 1, and the next pass makes C C a run packet with header 0x81
    // and one C.
    size_t literal = 1;
    while (i + literal < count && literal < kMaxPacket &&
           !(i + literal + 1 < count && same(i + literal, i + literal + 1))) {
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    append(i, literal);
    i += literal;
  }
}

std::vector<uint8_t> HeaderBytes(const TgaPicture& picture, const TgaWriteOptions& options) {
  // Twelve bytes: ID length, colour map type, image type 10 or 2, five zero colour map bytes, and
  // zero x and y origins.
  std::vector<uint8_t> header = {
      0, 0, static_cast<uint8_t>(options.run_length ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Width and height are stored as little-endian 16-bit numbers, low byte first.
  header.push_back(static_cast<uint8_t>(picture.width));
  header.push_back(static_cast<uint8_t>(picture.width >> 8));
  header.push_back(static_cast<uint8_t>(picture.height));
  header.push_back(static_cast<uint8_t>(picture.height >> 8));
  header.push_back(static_cast<uint8_t>(picture.depth));
  // Bit 5: top row first; the low bits count the alpha bits of a 32-bit pixel.
  header.push_back(
      static_cast<uint8_t>((options.top_down ? 0x20 : 0) | (picture.depth == 32 ? 8 : 0)));
  return header;
}

// The operating system's reason for a file's failure, when it gave one.
std::string ReasonOf(const OutputFile& file) {
  const std::string reason = file.FailureReason();
  return reason.empty() ? "write failed" : reason;
}

}  // namespace

std::string TgaPictureProblem(const TgaPicture& picture) {
  if (picture.depth != 16 && picture.depth != 24 && picture.depth != 32) {
    return Format("%d bits per pixel (16, 24 or 32 can be written)", picture.depth);
  }
  if (picture.width < 1 || picture.width > kMaxSide || picture.height < 1 ||
      picture.height > kMaxSide) {
    return Format("%d x %d pixels (each side 1 to %d)", picture.width, picture.height, kMaxSide);
  }
  const size_t needed = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) *
                        BytesPerPixel(picture);
  if (picture.pixels.size() < needed) {
    return Format("%zu pixel bytes for %zu", picture.pixels.size(), needed);
  }
  return {};
}

bool WriteTga(OutputStream& out, const TgaPicture& picture, const TgaWriteOptions& options) {
  // Checked again so that a direct caller with an unwritable picture gets false before any byte is
  // written.
  if (!TgaPictureProblem(picture).empty()) return false;
  const std::vector<uint8_t> header = HeaderBytes(picture, options);
  if (!out.Write(header.data(), header.size())) return false;
  std::vector<uint8_t> row;
  std::vector<uint8_t> packed;
  for (int stored_row = 0; stored_row < picture.height; ++stored_row) {
    // A bottom-up file stores the picture's last row first.
    StoredRow(picture, options.top_down ? stored_row : picture.height - 1 - stored_row, row);
    const std::vector<uint8_t>* bytes = &row;
    if (options.run_length) {
      packed.clear();
      AppendRunLength(packed, row, BytesPerPixel(picture));
      bytes = &packed;
    }
    if (!out.Write(bytes->data(), bytes->size())) return false;
  }
  return true;
}

Status WriteTgaFile(const std::string& path, const TgaPicture& picture,
                    const TgaWriteOptions& options) {
  const std::string problem = TgaPictureProblem(picture);
  // Checked before the file is created, so no file is made for a picture that cannot be written.
  if (!problem.empty()) return Failure("cannot write %s: %s", path.c_str(), problem.c_str());
  OutputFile file;
  if (!file.Create(path))
    return Failure("cannot create %s: %s", path.c_str(), ReasonOf(file).c_str());
  // The || stops at a failed write, so Commit runs only when every write succeeded.
  if (!WriteTga(file, picture, options) || !file.Commit()) {
    return Failure("could not write %s: %s", path.c_str(), ReasonOf(file).c_str());
  }
  return Ok();
}

}  // namespace dunecast
