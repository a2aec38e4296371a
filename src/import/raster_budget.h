#pragma once
// What reading a raster will take, from its header alone, so that a heightmap or picture too
// large for the limits is refused before it is decoded: the memory of the pixels as the
// import holds and works on them, and the bytes they decode to against the bytes of the file.
// A few bytes of a sparse or extremely compressed file may otherwise claim gigabytes and
// minutes of work.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "import/raster_reader.h"

namespace dunecast {

// The most bytes a byte of a raster file may decode to unless the import is given another
// limit. Deflate and LZW give at most about 1,000 and 1,400 on data that never changes, so no
// real heightmap comes near; a TIFF whose tiles are missing, or a header that claims more than
// its data holds, goes far beyond.
constexpr uint64_t kDefaultMaxExpansion = 4096;

// The import's program, GDAL's block cache and one texture map being painted.
constexpr uint64_t kImportFixedBytes = uint64_t{128} << 20;

struct RasterLimits {
  uint64_t memory = 0;     // 0: DefaultMemoryBudget()
  uint64_t expansion = 0;  // 0: kDefaultMaxExpansion
};

// A heightmap as the import holds it: the heights, and where some may be missing their
// validity and the coarser levels that fill the holes, with a row of the file's blocks.
uint64_t HeightmapBytes(const RasterHeader& header);
// The heights alone, which the import holds while it reads its picture.
uint64_t HeldHeightBytes(const RasterHeader& header);
// A picture while it is read: its colours, one band's bytes and, for bands of more than 8
// bits, their values before scaling.
uint64_t PictureBytes(const RasterHeader& header);

// A failure naming |path| when |bytes| (beside kImportFixedBytes) is beyond the memory limit,
// or the |bands| bands read decode to more than the expansion limit times the file's bytes.
Status CheckRasterRead(const std::string& path, const RasterHeader& header, int bands,
                       uint64_t bytes, const RasterLimits& limits);

}  // namespace dunecast
