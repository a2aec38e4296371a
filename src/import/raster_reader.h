#pragma once
// Heightmaps and pictures read through GDAL: GeoTIFF, PNG, JPEG, TGA, SRTM .hgt, ESRI ASCII
// grids and the other formats of kSingleFileDrivers. Rows come out north first: a raster whose rows
// run south (a positive row step in its georeferencing) is turned, so row 0 is always the
// north edge.
//
// A heightmap may come from anywhere, so a read opens only formats whose reader reads the
// named file (and the side files GDAL keeps beside it, such as a .prj or .aux.xml): no VRT,
// which reads whatever files it names, and no virtual path (/vsizip/, /vsicurl/...), unless
// RasterAccess allows them. GDAL's network access is off in every case.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace dunecast {

// The GDAL drivers that read one named file, by their short names.
constexpr const char* kSingleFileDrivers[] = {"GTiff",   "PNG",     "JPEG",    "GIF", "BMP",
                                              "SRTMHGT", "AAIGrid", "USGSDEM", "TGA"};

// What a read may open beyond the single-file formats, as the user allows it.
struct RasterAccess {
  std::vector<std::string> extra_drivers;  // GDAL short names, e.g. "VRT"
  bool virtual_paths = false;              // a path in GDAL's /vsi.../ syntax
};

// The most pixels a raster may have (16384 x 16384, or any other shape of that area), as for
// TGA images: the heights then take 1 GiB.
constexpr int64_t kMaxRasterPixels = int64_t{16384} * 16384;

struct ElevationRaster {
  int width = 0;
  int height = 0;
  std::vector<float> heights;  // width x height, row 0 north; the file's scale and offset applied
  std::vector<uint8_t> valid;  // 1 where a height was read, 0 at NoData; empty when all are valid
  int64_t nodata_count = 0;
  // Ground size of one pixel in metres, 0 when the file does not say.
  double pixel_width_m = 0.0;
  double pixel_height_m = 0.0;
  // Metres per unit of the heights, 0 when unknown; the unit's name as stated or assumed.
  double height_unit_m = 0.0;
  std::string height_unit;
  bool height_unit_assumed = false;  // no unit stated: taken from the ground units
  bool north_up = true;              // false when the georeferencing is rotated
  std::string format;                // the driver's short name, e.g. "GTiff"
  int bands = 1;                     // in the file; |band| is the one read
  int band = 1;
  // The smallest step between two heights the file can hold, in its units: its scale for
  // whole-number samples, 0 for floating-point ones.
  double value_step = 0.0;
  // Set when the raster was resampled onto square metres of ground (its coordinate system is
  // in degrees, or its pixels are not square): the projection it was resampled to, the kernel,
  // and its size before.
  std::string ground_projection;
  std::string resampling;
  int source_width = 0;
  int source_height = 0;
  double source_pixel_width_m = 0.0;  // the file's own pixels on the ground, 0 when not known
  double source_pixel_height_m = 0.0;
  // Read at fewer pixels than the file has (RasterRead::max_side), each the average of the
  // file's pixels it covers.
  bool reduced = false;
};

// What a raster's header says, known before anything is read or made for its pixels.
struct RasterHeader {
  int width = 0;
  int height = 0;
  int bands = 0;
  int sample_bytes = 0;  // of one sample of the first band, as the file decodes it
  // A NoData value, a mask or floating-point samples: some heights may be missing.
  bool may_have_nodata = false;
  // One row of the file's blocks (tiles or strips) as decoded, which the reader holds while
  // it reads a strip of rows.
  uint64_t block_row_bytes = 0;
  uint64_t file_bytes = 0;  // the file (or files) it is read from
  // The pixels it is read at (RasterRead::max_side), 0 when as many as it has.
  int read_width = 0;
  int read_height = 0;
};

// How a raster is read.
struct RasterRead {
  // Sees the header before anything is made for the pixels: its failure is the read's, so
  // that a raster too large for the limits is refused before it is decoded.
  std::function<Status(const RasterHeader&)> accept;
  // Set by another thread: the read stops between two strips of rows with "interrupted".
  const std::atomic<bool>* cancel = nullptr;
  RasterAccess access;  // what may be opened beyond the single-file formats
  // Told the share of the heights read (0 to 1) after each strip of rows.
  std::function<void(double)> progress;
  // A heightmap cropped before anything else: |window| in pixels (column, row, width,
  // height), or |bbox| in the raster's coordinates (west, south, east, north), or in degrees
  // of longitude and latitude when |bbox_lonlat|. Empty: the whole raster.
  std::vector<double> window;
  std::vector<double> bbox;
  bool bbox_lonlat = false;
  // The most pixels a heightmap's longer side is read at (0: all): a larger one is read
  // reduced, so that its memory is bounded by what the import makes of it, not by the file.
  int max_side = 0;
  // The band read as heights, from 1; 0: the first, and a colour picture (red, green and blue
  // bands) is refused, since one of its colours is no heightmap.
  int band = 0;
  // The kernel that resamples a raster onto square metres of ground (GDAL's names: near,
  // bilinear, cubic, cubicspline, lanczos, average, ...); empty: cubic where the ground
  // pixels get smaller along either axis, average where they get larger along both.
  std::string resampling;
};

// Reads a band (|read.band|). Fails with a message naming the file when GDAL cannot open it, its
// format or path is not allowed (|read.access|), it has no band, it is smaller than 2 x 2 or larger
// than kMaxRasterPixels, |read.accept| refuses it, or there is not the memory for it.
Result<ElevationRaster> ReadElevationRaster(const std::string& path, const RasterRead& read = {});

struct PictureRaster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue bytes, row 0 north
};

// Reads a picture as colour: grey (one band, or two with alpha), palette, RGB or RGBA. Bands
// of more than 8 bits are scaled from their range to 0..255.
Result<PictureRaster> ReadPictureRaster(const std::string& path, const RasterRead& read = {});

}  // namespace dunecast
