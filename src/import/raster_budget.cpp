/*
 * Estimates from a raster's header alone how many bytes reading it will hold, and checks a read
 * against the memory and expansion limits. Negative header sizes count as 0 pixels, so a bad
 * header never wraps to a huge count.
 */
#include "import/raster_budget.h"

#include <algorithm>

#include "base/format.h"
#include "base/memory_limit.h"

namespace dunecast {

namespace {

uint64_t Pixels(const RasterHeader& header) {
  return static_cast<uint64_t>(std::max(header.width, 0)) *
         static_cast<uint64_t>(std::max(header.height, 0));
}

// The pixels held once read: fewer than the file has when it is read reduced.
uint64_t HeldPixels(const RasterHeader& header) {
  // The reduced read size is used only when both of its dimensions are set; otherwise the file's
  // full size counts.
  if (header.read_width <= 0 || header.read_height <= 0) return Pixels(header);
  return static_cast<uint64_t>(header.read_width) * static_cast<uint64_t>(header.read_height);
}

}  // namespace

uint64_t HeldHeightBytes(const RasterHeader& header) {
  return HeldPixels(header) * sizeof(float);
}

uint64_t HeightmapBytes(const RasterHeader& header) {
  uint64_t bytes = HeldHeightBytes(header) + header.block_row_bytes;
  // A byte of validity per pixel, and the fill's coarser levels: a value and a weight per
  // cell, a third of the pixels over all levels.
  if (header.may_have_nodata) bytes += HeldPixels(header) + HeldPixels(header) * 8 / 3;
  return bytes;
}

uint64_t PictureBytes(const RasterHeader& header) {
  const uint64_t pixels = Pixels(header);
  // For 1000 x 1000 pixels of 16 bits: 3,000,000 colour bytes, 1,000,000 band bytes and 4,000,000
  // float bytes, plus a row of blocks.
  return pixels * 3 + pixels + (header.sample_bytes > 1 ? pixels * sizeof(float) : 0) +
         header.block_row_bytes;
}

Status CheckRasterRead(const std::string& path, const RasterHeader& header, int bands,
                       uint64_t bytes, const RasterLimits& limits) {
  const uint64_t expansion = limits.expansion != 0 ? limits.expansion : kDefaultMaxExpansion;
  // This uses the file's full pixel count, even for a reduced read, and counts at least one byte
  // and one band.
  const uint64_t decoded = Pixels(header) *
                           static_cast<uint64_t>(std::max(header.sample_bytes, 1)) *
                           static_cast<uint64_t>(std::max(bands, 1));
  // Dividing the decoded size, rather than multiplying the file's size, cannot overflow: 100000 x
  // 100000 four-byte pixels make 40,000,000,000 bytes, or about 9,800,000 per expansion unit, so a
  // 1 MB file is refused.
  if (decoded / expansion > header.file_bytes) {
    return Failure(
        "%s: %d x %d pixels decode to %s from a file of %s, more than %llu times its size (a "
        "sparse or extremely compressed raster, or one that claims more than it holds): not "
        "read (--max-expansion raises the limit)",
        path.c_str(), header.width, header.height, ByteSize(decoded).c_str(),
        ByteSize(header.file_bytes).c_str(), static_cast<unsigned long long>(expansion));
  }
  const uint64_t limit = limits.memory != 0 ? limits.memory : DefaultMemoryBudget();
  const uint64_t needed = bytes + kImportFixedBytes;
  if (needed > limit) {
    return Failure(
        "%s: reading its %d x %d pixels would take about %s of memory, beyond the limit of %s "
        "(--max-memory raises it)",
        path.c_str(), header.width, header.height, ByteSize(needed).c_str(),
        ByteSize(limit).c_str());
  }
  return Ok();
}

}  // namespace dunecast
