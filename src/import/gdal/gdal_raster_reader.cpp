#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/allocation.h"
#include "base/ascii.h"
#include "base/format.h"
#include "import/raster_module.h"

namespace dunecast {

namespace {

constexpr double kFootInMetres = 0.3048;
constexpr double kUsSurveyFootInMetres = 1200.0 / 3937.0;

// GDAL's block cache: rasters are read a strip of rows at a time, so a few rows of blocks are
// all it needs to hold. Its own default (5% of the machine's memory) would count beside the
// raster, outside every limit.
constexpr int64_t kBlockCacheBytes = int64_t{64} << 20;

// Answers every request of GDAL's own HTTP client (the network drivers, credential look-ups)
// with a failure, so that none is sent.
CPLHTTPResult* RefuseHttp(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc,
                          void*, void*) {
  auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
  result->nStatus = 1;
  result->pszErrBuf = CPLStrdup("network access is off");
  return result;
}

// Registers the drivers and switches GDAL's network access off, once: no raster, and no file
// a raster names, is fetched from a host.
void RegisterDrivers() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // /vsicurl/ and the cloud file systems built on it open only this name, which is none.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "/vsicurl/dunecast-network-access-is-off");
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    // Opening a file lists no directory; side files are looked for by name.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
    CPLHTTPPushFetchCallback(RefuseHttp, nullptr);
    OSRSetPROJEnableNetwork(FALSE);
    GDALAllRegister();
    GDALSetCacheMax64(kBlockCacheBytes);
  });
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The drivers a read may use: the single-file ones and those the user allows.
std::vector<std::string> AllowedDrivers(const RasterAccess& access) {
  std::vector<std::string> drivers(std::begin(kSingleFileDrivers), std::end(kSingleFileDrivers));
  drivers.insert(drivers.end(), access.extra_drivers.begin(), access.extra_drivers.end());
  return drivers;
}

bool IsAllowed(const std::vector<std::string>& drivers, const char* name) {
  return std::any_of(drivers.begin(), drivers.end(), [name](const std::string& allowed) {
    return EqualsIgnoreCase(allowed, name);
  });
}

// Keeps GDAL's own messages off the terminal while a read runs; the last one goes into ours.
class QuietErrors {
 public:
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

  // ": reason" when GDAL gave one.
  static std::string Reason() {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? std::string(": ") + message : std::string();
  }
};

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// The size a raster is read at with at most |max_side| pixels a side (0: any): its pixel
// steps shrunk alike along both axes.
std::pair<int, int> ReadSize(int width, int height, int max_side) {
  const int longest = std::max(width, height);
  if (max_side < 2 || longest <= max_side) return {width, height};
  const double factor = static_cast<double>(longest - 1) / (max_side - 1);
  return {std::max(2, static_cast<int>(std::lround((width - 1) / factor)) + 1),
          std::max(2, static_cast<int>(std::lround((height - 1) / factor)) + 1)};
}

Result<Dataset> OpenRaster(const std::string& path, const RasterAccess& access, int max_side = 0) {
  RegisterDrivers();
  if (StartsWith(path, "/vsi") && !access.virtual_paths) {
    return Failure(
        "%s is a GDAL virtual path, which may read archives, other files or the network: it is "
        "not opened (--allow-virtual-path opens it; the network stays off)",
        path.c_str());
  }
  // Which driver would take the file, before any opens it: a VRT names other files, which
  // opening it would read.
  const std::vector<std::string> allowed = AllowedDrivers(access);
  if (GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr)) {
    const char* name = GDALGetDriverShortName(driver);
    if (!IsAllowed(allowed, name)) {
      return Failure(
          "%s is a %s raster, which may read files other than itself: it is not opened "
          "(--allow-driver %s opens it; the network stays off)",
          path.c_str(), name, name);
    }
  }
  std::vector<const char*> names;
  for (const std::string& name : allowed) names.push_back(name.c_str());
  names.push_back(nullptr);
  Dataset dataset(GDALOpenEx(path.c_str(),
                             GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                             names.data(), nullptr, nullptr));
  if (!dataset) {
    return Failure("cannot open %s as a raster%s", path.c_str(), QuietErrors::Reason().c_str());
  }
  if (GDALGetRasterCount(dataset.get()) < 1) {
    return Failure("%s holds no raster band", path.c_str());
  }
  const int64_t width = GDALGetRasterXSize(dataset.get());
  const int64_t height = GDALGetRasterYSize(dataset.get());
  if (width < 2 || height < 2) {
    return Failure("%s is %lld x %lld pixels: at least 2 x 2 are needed", path.c_str(),
                   static_cast<long long>(width), static_cast<long long>(height));
  }
  const auto [read_width, read_height] =
      ReadSize(static_cast<int>(std::min<int64_t>(width, INT32_MAX)),
               static_cast<int>(std::min<int64_t>(height, INT32_MAX)), max_side);
  if (int64_t{read_width} * read_height > kMaxRasterPixels) {
    return Failure("%s is %lld x %lld pixels: at most %lld pixels (16384 x 16384) are read",
                   path.c_str(), static_cast<long long>(width), static_cast<long long>(height),
                   static_cast<long long>(kMaxRasterPixels));
  }
  return dataset;
}

// The affine georeferencing, when the file has one.
struct Georeference {
  bool known = false;
  std::array<double, 6> transform{0, 1, 0, 0, 0, 1};
};

Georeference GeoreferenceOf(GDALDatasetH dataset) {
  Georeference georeference;
  georeference.known = GDALGetGeoTransform(dataset, georeference.transform.data()) == CE_None &&
                       georeference.transform != std::array<double, 6>{0, 1, 0, 0, 0, 1};
  return georeference;
}

// Rows that run south to north (a positive row step) are turned so that row 0 is north.
bool RowsRunNorth(const Georeference& georeference) {
  return georeference.known && georeference.transform[5] > 0.0;
}

template <typename T>
void TurnRows(std::vector<T>& pixels, size_t row_length, int rows) {
  for (int i = 0; i < rows / 2; ++i) {
    std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(i * row_length),
                     pixels.begin() + static_cast<ptrdiff_t>((i + 1) * row_length),
                     pixels.begin() + static_cast<ptrdiff_t>((rows - 1 - i) * row_length));
  }
}

// The ground size of a pixel in metres, from the georeferencing and its coordinate system.
void ReadGroundSize(GDALDatasetH dataset, const Georeference& georeference,
                    ElevationRaster& raster) {
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  if (!georeference.known || srs == nullptr) return;
  const auto& t = georeference.transform;
  const double step_x = std::hypot(t[1], t[4]);
  const double step_y = std::hypot(t[2], t[5]);
  if (OSRIsGeographic(srs) != 0) {
    // Angles: a metre per radian of the ellipsoid's radius, x shrinking with the latitude.
    const double radians_per_unit = OSRGetAngularUnits(srs, nullptr);
    const double radius = OSRGetSemiMajor(srs, nullptr);
    const double centre_latitude =
        (t[3] + t[4] * raster.width / 2.0 + t[5] * raster.height / 2.0) * radians_per_unit;
    raster.pixel_width_m = step_x * radians_per_unit * radius * std::cos(centre_latitude);
    raster.pixel_height_m = step_y * radians_per_unit * radius;
    return;
  }
  const double metres_per_unit = OSRGetLinearUnits(srs, nullptr);
  raster.pixel_width_m = step_x * metres_per_unit;
  raster.pixel_height_m = step_y * metres_per_unit;
}

struct HeightUnit {
  std::string name;  // one spelling for each unit: m, ft, US ft, cm, km
  double metres = 0.0;
};

// A height unit by any of its usual names; a name we do not know is kept, with 0 metres.
HeightUnit HeightUnitNamed(std::string_view name) {
  for (const char* metre : {"m", "metre", "meter", "metres", "meters"}) {
    if (EqualsIgnoreCase(name, metre)) return {"m", 1.0};
  }
  for (const char* foot : {"ft", "foot", "feet", "international foot"}) {
    if (EqualsIgnoreCase(name, foot)) return {"ft", kFootInMetres};
  }
  for (const char* foot : {"us-ft", "ftUS", "US survey foot", "US ft"}) {
    if (EqualsIgnoreCase(name, foot)) return {"US ft", kUsSurveyFootInMetres};
  }
  if (EqualsIgnoreCase(name, "cm")) return {"cm", 0.01};
  if (EqualsIgnoreCase(name, "km")) return {"km", 1000.0};
  return {std::string(name), 0.0};
}

// The unit's name is built apart and moved in: assigning a literal to the member trips GCC
// 12's -Wrestrict at -O3.
void SetHeightUnit(ElevationRaster& raster, HeightUnit unit) {
  raster.height_unit = std::move(unit.name);
  raster.height_unit_m = unit.metres;
}

void ReadHeightUnit(GDALDatasetH dataset, GDALRasterBandH band, ElevationRaster& raster) {
  const char* unit = GDALGetRasterUnitType(band);
  if (unit != nullptr && *unit != '\0') {
    SetHeightUnit(raster, HeightUnitNamed(unit));
    return;
  }
  // No unit stated: heights are taken in the ground's linear unit (metres for angles).
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  if (srs == nullptr || raster.pixel_width_m <= 0.0) return;
  raster.height_unit_assumed = true;
  if (OSRIsGeographic(srs) != 0) {
    SetHeightUnit(raster, {"m", 1.0});
    return;
  }
  char* name = nullptr;
  const double metres = OSRGetLinearUnits(srs, &name);
  HeightUnit named = HeightUnitNamed(name != nullptr ? name : "m");
  named.metres = metres;
  SetHeightUnit(raster, std::move(named));
}

// The rows read at once: 256, or whole rows of the band's blocks, so that each block is
// decoded once whatever its height.
int StripRows(GDALRasterBandH band) {
  int block_width = 0, block_height = 0;
  GDALGetBlockSize(band, &block_width, &block_height);
  constexpr int kStripRows = 256;
  if (block_height <= 0 || block_height >= kStripRows) return std::max(block_height, kStripRows);
  return kStripRows / block_height * block_height;
}

// The rows and columns a band is read from, when they are more than its buffer holds: the
// source's, reduced on the way.
struct Source {
  int width = 0;  // 0: as many as the buffer has
  int height = 0;
};

// Rows |row|..|row| + |rows| of a buffer of |width| x |height|, from the whole of |source|:
// averaged from the source's pixels (or its overviews) when the buffer is smaller.
CPLErr ReadRows(GDALRasterBandH band, Source source, int width, int height, int row, int rows,
                void* buffer, GDALDataType type, bool average) {
  if (source.width == 0 || (source.width == width && source.height == height)) {
    return GDALRasterIO(band, GF_Read, 0, row, width, rows, buffer, width, rows, type, 0, 0);
  }
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = average ? GRIORA_Average : GRIORA_NearestNeighbour;
  extra.bFloatingPointWindowValidity = TRUE;
  const double rows_per_row = static_cast<double>(source.height) / height;
  extra.dfXOff = 0;
  extra.dfXSize = source.width;
  extra.dfYOff = row * rows_per_row;
  extra.dfYSize = rows * rows_per_row;
  const int first = static_cast<int>(std::floor(extra.dfYOff));
  const int last =
      std::min(source.height, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)));
  return GDALRasterIOEx(band, GF_Read, 0, first, source.width, std::max(last - first, 1), buffer,
                        width, rows, type, 0, 0, &extra);
}

// Reads a band a strip of rows at a time, so that GDAL's own work buffers (a type conversion,
// a mask computed from a NoData value, a reduction) stay small beside the whole raster, and a
// cancel request is seen between two strips.
Status ReadBand(GDALRasterBandH band, int width, int height, GDALDataType type, void* data,
                const std::string& path, const RasterRead& read, bool report = false,
                Source source = {}) {
  const int strip_rows = StripRows(band);
  const size_t row_bytes = static_cast<size_t>(width) * GDALGetDataTypeSizeBytes(type);
  for (int row = 0; row < height; row += strip_rows) {
    if (read.cancel != nullptr && read.cancel->load(std::memory_order_relaxed)) {
      return Failure("interrupted");
    }
    const int rows = std::min(strip_rows, height - row);
    void* strip = static_cast<uint8_t*>(data) + static_cast<size_t>(row) * row_bytes;
    if (ReadRows(band, source, width, height, row, rows, strip, type, report) != CE_None) {
      return Failure("could not read %s%s", path.c_str(), QuietErrors::Reason().c_str());
    }
    if (report && read.progress) read.progress(static_cast<double>(row + rows) / height);
  }
  return Ok();
}

template <typename T>
bool Allocate(std::vector<T>& buffer, size_t count) {
  return TryGrow([&] { buffer.resize(count); });
}

Error NoMemory(const std::string& path) {
  return Failure("not enough memory to read %s", path.c_str());
}

// Where a raster read smaller than its file is read from.
Source ReducedFrom(const ElevationRaster& raster) {
  return raster.reduced ? Source{raster.source_width, raster.source_height} : Source{};
}

// The file's own mask of missing heights (its NoData value or mask band), read before the
// heights; |raster.valid| stays empty when every pixel is valid.
Status ReadMask(GDALRasterBandH band, const std::string& path, const RasterRead& reading,
                ElevationRaster& raster) {
  if ((GDALGetMaskFlags(band) & GMF_ALL_VALID) != 0) return Ok();
  if (!Allocate(raster.valid, raster.heights.size())) return NoMemory(path);
  return ReadBand(GDALGetMaskBand(band), raster.width, raster.height, GDT_Byte, raster.valid.data(),
                  path, reading, false, ReducedFrom(raster));
}

// Adds the heights that are no number to the missing ones and counts them.
Status MarkMissing(const std::string& path, ElevationRaster& raster) {
  const size_t count = raster.heights.size();
  for (size_t i = 0; i < count; ++i) {
    if (std::isfinite(raster.heights[i])) continue;
    if (raster.valid.empty() && !TryGrow([&] { raster.valid.assign(count, 1); })) {
      return NoMemory(path);
    }
    raster.valid[i] = 0;
  }
  if (raster.valid.empty()) return Ok();
  for (uint8_t& flag : raster.valid) {
    flag = flag != 0 ? 1 : 0;
    if (flag == 0) ++raster.nodata_count;
  }
  if (raster.nodata_count == 0) raster.valid.clear();
  return Ok();
}

// The heights as floats, with the file's scale and offset applied. A height beyond a float's
// range would turn infinite and then pass for a missing one: a band of doubles, or one that is
// scaled, is read as doubles a few rows at a time and such a height is refused unless the
// file marks it missing.
Status ReadHeights(GDALRasterBandH band, GDALRasterBandH source_band, const std::string& path,
                   const RasterRead& reading, ElevationRaster& raster) {
  // A resampled band holds the source's samples: the scale and offset are the source's.
  int has_scale = 0, has_offset = 0;
  double scale = GDALGetRasterScale(source_band, &has_scale);
  double offset = GDALGetRasterOffset(source_band, &has_offset);
  if (has_scale == 0) scale = 1.0;
  if (has_offset == 0) offset = 0.0;
  const GDALDataType type = GDALGetRasterDataType(band);
  if (type != GDT_Float64 && type != GDT_CFloat64 && scale == 1.0 && offset == 0.0) {
    return ReadBand(band, raster.width, raster.height, GDT_Float32, raster.heights.data(), path,
                    reading, true, ReducedFrom(raster));
  }
  const size_t width = static_cast<size_t>(raster.width);
  constexpr size_t kStripBytes = size_t{4} << 20;
  const int strip_rows = static_cast<int>(std::clamp<size_t>(kStripBytes / (width * 8), 1, 256));
  std::vector<double> strip;
  if (!Allocate(strip, width * static_cast<size_t>(strip_rows))) return NoMemory(path);
  for (int row = 0; row < raster.height; row += strip_rows) {
    if (reading.cancel != nullptr && reading.cancel->load(std::memory_order_relaxed)) {
      return Failure("interrupted");
    }
    const int rows = std::min(strip_rows, raster.height - row);
    if (ReadRows(band, ReducedFrom(raster), raster.width, raster.height, row, rows, strip.data(),
                 GDT_Float64, true) != CE_None) {
      return Failure("could not read %s%s", path.c_str(), QuietErrors::Reason().c_str());
    }
    const size_t first = static_cast<size_t>(row) * width;
    for (size_t i = 0; i < width * static_cast<size_t>(rows); ++i) {
      const double height = strip[i] * scale + offset;
      const bool marked_missing = !raster.valid.empty() && raster.valid[first + i] == 0;
      if (std::isfinite(height) && std::abs(height) > std::numeric_limits<float>::max() &&
          !marked_missing) {
        return Failure(
            "%s holds the height %g at row %zu, column %zu: beyond %g, the largest height that "
            "is read (if it marks missing heights, make it the file's NoData value)",
            path.c_str(), height, row + i / width, i % width,
            static_cast<double>(std::numeric_limits<float>::max()));
      }
      raster.heights[first + i] = static_cast<float>(height);
    }
    if (reading.progress) reading.progress(static_cast<double>(row + rows) / raster.height);
  }
  return Ok();
}

// One band as bytes: 8-bit bands as they are, wider ones scaled from their range.
Status ReadByteBand(GDALRasterBandH band, int width, int height, const std::string& path,
                    const RasterRead& reading, std::vector<uint8_t>& bytes) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!Allocate(bytes, count)) return NoMemory(path);
  if (GDALGetRasterDataType(band) == GDT_Byte) {
    return ReadBand(band, width, height, GDT_Byte, bytes.data(), path, reading);
  }
  std::vector<float> values;
  if (!Allocate(values, count)) return NoMemory(path);
  const Status read = ReadBand(band, width, height, GDT_Float32, values.data(), path, reading);
  if (!read) return read;
  float lowest = INFINITY, highest = -INFINITY;
  for (const float value : values) {
    if (!std::isfinite(value)) continue;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  const double scale = highest > lowest ? 255.0 / (static_cast<double>(highest) - lowest) : 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double value = std::isfinite(values[i]) ? (values[i] - lowest) * scale : 0.0;
    bytes[i] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  }
  return Ok();
}

// The sizes of the files GDAL reads the raster from (the named one at least).
uint64_t FileBytes(GDALDatasetH dataset, const std::string& path) {
  uint64_t total = 0;
  char** files = GDALGetFileList(dataset);
  for (char** file = files; file != nullptr && *file != nullptr; ++file) {
    VSIStatBufL status;
    if (VSIStatL(*file, &status) == 0) total += static_cast<uint64_t>(status.st_size);
  }
  CSLDestroy(files);
  VSIStatBufL status;
  if (total == 0 && VSIStatL(path.c_str(), &status) == 0) {
    total = static_cast<uint64_t>(status.st_size);
  }
  return total;
}

RasterHeader HeaderOf(GDALDatasetH dataset, const std::string& path, int max_side) {
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  RasterHeader header;
  header.width = GDALGetRasterXSize(dataset);
  header.height = GDALGetRasterYSize(dataset);
  header.bands = GDALGetRasterCount(dataset);
  const GDALDataType type = GDALGetRasterDataType(band);
  header.sample_bytes = GDALGetDataTypeSizeBytes(type);
  header.may_have_nodata = (GDALGetMaskFlags(band) & GMF_ALL_VALID) == 0 ||
                           GDALDataTypeIsFloating(type) != 0 || GDALDataTypeIsComplex(type) != 0;
  int block_width = 0, block_height = 0;
  GDALGetBlockSize(band, &block_width, &block_height);
  header.block_row_bytes = static_cast<uint64_t>(std::max(block_height, 1)) *
                           static_cast<uint64_t>(header.width) *
                           static_cast<uint64_t>(header.sample_bytes);
  header.file_bytes = FileBytes(dataset, path);
  const auto [read_width, read_height] = ReadSize(header.width, header.height, max_side);
  if (read_width != header.width || read_height != header.height) {
    header.read_width = read_width;
    header.read_height = read_height;
  }
  return header;
}

// The raster, once its header has been accepted.
Result<Dataset> OpenAccepted(const std::string& path, const RasterRead& read) {
  Result<Dataset> opened = OpenRaster(path, read.access, read.max_side);
  if (!opened) return opened;
  if (read.accept) {
    const Status accepted = read.accept(HeaderOf(opened->get(), path, read.max_side));
    if (!accepted) return accepted.error();
  }
  return opened;
}

struct SrsDestroyer {
  void operator()(OGRSpatialReferenceH srs) const { OSRDestroySpatialReference(srs); }
};
using Srs = std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SrsDestroyer>;

// Whether the pixels must be resampled to be squares of metres on the ground: a raster in
// degrees, or one whose pixels are rotated or not square. A raster without a coordinate
// system has no ground to be true to, and one in a projected system of feet is scaled.
bool NeedsGroundResampling(GDALDatasetH dataset, const Georeference& georeference) {
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  if (!georeference.known || srs == nullptr) return false;
  if (OSRIsGeographic(srs) != 0) return true;
  if (OSRIsProjected(srs) == 0) return false;
  const auto& t = georeference.transform;
  if (t[2] != 0.0 || t[4] != 0.0) return true;
  const double x = std::abs(t[1]), y = std::abs(t[5]);
  return std::abs(x - y) > 1e-6 * std::max(x, y);
}

std::string DegreesText(double degrees, char positive, char negative) {
  return Format("%.4f %c", std::abs(degrees), degrees < 0.0 ? negative : positive);
}

// The raster resampled through GDAL's warper onto a transverse Mercator projection centred on
// it, in square pixels of the same area as the source's on the ground: east-west and
// north-south distances are then true across the raster (within a few parts in a million at
// a hundred kilometres from its centre). Heights outside the source become NoData (NaN).
Result<Dataset> ResampleToGround(GDALDatasetH dataset, const Georeference& georeference,
                                 const std::string& path, const RasterRead& read,
                                 ElevationRaster& raster) {
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  const auto& t = georeference.transform;
  const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
  double x = t[0] + t[1] * width / 2.0 + t[2] * height / 2.0;
  double y = t[3] + t[4] * width / 2.0 + t[5] * height / 2.0;
  Srs source(OSRClone(srs));
  Srs geographic(OSRCloneGeogCS(srs));
  if (!source || !geographic)
    return Failure("%s: its coordinate system is not usable", path.c_str());
  OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(geographic.get(), OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH to_degrees =
      OCTNewCoordinateTransformation(source.get(), geographic.get());
  const bool centred = to_degrees != nullptr && OCTTransform(to_degrees, 1, &x, &y, nullptr) != 0;
  if (to_degrees != nullptr) OCTDestroyCoordinateTransformation(to_degrees);
  if (!centred || !std::isfinite(x) || !std::isfinite(y) || std::abs(y) >= 89.0) {
    return Failure("%s: its centre has no place on the ground that a map projection can take%s",
                   path.c_str(), QuietErrors::Reason().c_str());
  }
  Srs target(OSRCloneGeogCS(srs));
  char* wkt = nullptr;
  if (!target || OSRSetProjCS(target.get(), "Local transverse Mercator") != OGRERR_NONE ||
      OSRSetTM(target.get(), y, x, 1.0, 0.0, 0.0) != OGRERR_NONE ||
      OSRExportToWkt(target.get(), &wkt) != OGRERR_NONE) {
    CPLFree(wkt);
    return Failure("%s: no transverse Mercator projection centred on it%s", path.c_str(),
                   QuietErrors::Reason().c_str());
  }
  const std::string target_wkt = wkt;
  CPLFree(wkt);

  // A square pixel of the source's area keeps about as many pixels as the source has.
  const double source_x = raster.pixel_width_m, source_y = raster.pixel_height_m;
  // At most |read.max_side| pixels a side: a large raster is reduced as it is resampled.
  double side = std::sqrt(source_x * source_y);
  if (read.max_side >= 2) {
    const double longest = std::max(source_x * width, source_y * height);
    side = std::max(side, longest / (read.max_side - 1));
  }
  std::string kernel = read.resampling;
  if (kernel.empty()) kernel = side > source_x && side > source_y ? "average" : "cubic";
  const std::string resolution = Format("%.17g", side);
  std::vector<std::string> arguments = {"-of",      "VRT",        "-t_srs", target_wkt, "-tr",
                                        resolution, resolution,   "-r",     kernel,     "-ot",
                                        "Float32",  "-dstnodata", "nan"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
  if (options == nullptr) {
    return Failure(
        "resampling kernel %s: near, bilinear, cubic, cubicspline, lanczos, average, "
        "mode, min, max, med, q1 or q3",
        kernel.c_str());
  }
  GDALDatasetH sources[] = {dataset};
  int usage_error = 0;
  Dataset warped(GDALWarp("", nullptr, 1, sources, options, &usage_error));
  GDALWarpAppOptionsFree(options);
  if (!warped) {
    return Failure("%s could not be resampled onto the ground%s", path.c_str(),
                   QuietErrors::Reason().c_str());
  }
  raster.ground_projection =
      Format("transverse Mercator centred on %s, %s", DegreesText(y, 'N', 'S').c_str(),
             DegreesText(x, 'E', 'W').c_str());
  raster.resampling = kernel;
  return warped;
}

// A picture whose first three bands are red, green and blue, or whose palette has colours:
// its values are colours, not heights.
bool IsColourPicture(GDALDatasetH dataset) {
  GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
  if (GDALGetRasterCount(dataset) >= 3 && GDALGetRasterColorInterpretation(first) == GCI_RedBand) {
    return true;
  }
  GDALColorTableH palette = GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex
                                ? GDALGetRasterColorTable(first)
                                : nullptr;
  if (palette == nullptr) return false;
  for (int i = 0; i < GDALGetColorEntryCount(palette); ++i) {
    GDALColorEntry entry{0, 0, 0, 255};
    GDALGetColorEntryAsRGB(palette, i, &entry);
    if (entry.c1 != entry.c2 || entry.c2 != entry.c3) return true;
  }
  return false;
}

Result<int> ChooseBand(GDALDatasetH dataset, const std::string& path, const RasterRead& read) {
  const int bands = GDALGetRasterCount(dataset);
  if (read.band > bands) {
    return Failure("%s has %d band%s: there is no band %d", path.c_str(), bands,
                   bands == 1 ? "" : "s", read.band);
  }
  if (read.band > 0) return read.band;
  if (IsColourPicture(dataset)) {
    return Failure(
        "%s is a colour picture (%d band%s): its values are colours, not heights, so it is not "
        "taken as a heightmap (--band N takes band N as the heights)",
        path.c_str(), bands, bands == 1 ? ", a palette of colours" : "s, red, green, blue");
  }
  return 1;
}

// The part of the raster asked for (RasterRead::window or bbox), as a virtual raster over it.
Result<Dataset> Crop(GDALDatasetH dataset, const std::string& path, const RasterRead& read) {
  std::vector<std::string> arguments = {"-of", "VRT"};
  const auto add = [&arguments](const char* option, std::initializer_list<double> values) {
    arguments.emplace_back(option);
    for (const double value : values) arguments.push_back(Format("%.17g", value));
  };
  const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
  const auto outside = [&](double column, double row, double columns, double rows) {
    return Failure(
        "%s is %d x %d pixels: the part asked for (from column %g, row %g, %g x %g pixels) "
        "reaches beyond it",
        path.c_str(), width, height, column, row, columns, rows);
  };
  if (read.window.size() == 4) {
    const auto& w = read.window;
    if (w[0] < 0 || w[1] < 0 || w[2] < 1 || w[3] < 1 || w[0] + w[2] > width ||
        w[1] + w[3] > height) {
      return outside(w[0], w[1], w[2], w[3]);
    }
    add("-srcwin", {w[0], w[1], w[2], w[3]});
  } else if (read.bbox.size() == 4) {
    const auto& b = read.bbox;
    add("-projwin", {b[0], b[3], b[2], b[1]});
    if (read.bbox_lonlat) arguments.insert(arguments.end(), {"-projwin_srs", "OGC:CRS84"});
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
  if (options == nullptr) return Failure("%s: the crop asked for is not usable", path.c_str());
  int usage_error = 0;
  Dataset cropped(GDALTranslate("", dataset, options, &usage_error));
  GDALTranslateOptionsFree(options);
  if (!cropped) {
    return Failure("%s could not be cropped as asked%s", path.c_str(),
                   QuietErrors::Reason().c_str());
  }
  // A box partly outside the raster would be filled with zeros: refused instead.
  std::array<double, 6> whole{}, part{};
  if (GDALGetGeoTransform(dataset, whole.data()) == CE_None &&
      GDALGetGeoTransform(cropped.get(), part.data()) == CE_None && whole[2] == 0.0 &&
      whole[4] == 0.0) {
    const double column = std::round((part[0] - whole[0]) / whole[1]);
    const double row = std::round((part[3] - whole[3]) / whole[5]);
    const int columns = GDALGetRasterXSize(cropped.get()), rows = GDALGetRasterYSize(cropped.get());
    if (column < 0 || row < 0 || column + columns > width || row + rows > height) {
      return outside(column, row, columns, rows);
    }
  }
  if (GDALGetRasterXSize(cropped.get()) < 2 || GDALGetRasterYSize(cropped.get()) < 2) {
    return Failure("%s cropped as asked is %d x %d pixels: at least 2 x 2 are needed", path.c_str(),
                   GDALGetRasterXSize(cropped.get()), GDALGetRasterYSize(cropped.get()));
  }
  return cropped;
}

Result<ElevationRaster> ReadElevationWithin(const std::string& path, const RasterRead& read) {
  QuietErrors quiet;
  Result<Dataset> opened = OpenAccepted(path, read);
  if (!opened) return opened.error();
  GDALDatasetH source = opened->get();
  std::string format;
  if (GDALDriverH driver = GDALGetDatasetDriver(source)) format = GDALGetDriverShortName(driver);
  Dataset cropped;
  if (read.window.size() == 4 || read.bbox.size() == 4) {
    Result<Dataset> part = Crop(source, path, read);
    if (!part) return part.error();
    cropped = std::move(*part);
    source = cropped.get();
  }
  const Result<int> band_number = ChooseBand(source, path, read);
  if (!band_number) return band_number.error();
  GDALRasterBandH source_band = GDALGetRasterBand(source, *band_number);

  ElevationRaster raster;
  raster.width = raster.source_width = GDALGetRasterXSize(source);
  raster.height = raster.source_height = GDALGetRasterYSize(source);
  raster.bands = GDALGetRasterCount(source);
  raster.band = *band_number;
  raster.format = std::move(format);
  if (GDALDataTypeIsInteger(GDALGetRasterDataType(source_band)) != 0) {
    int has_scale = 0;
    const double scale = GDALGetRasterScale(source_band, &has_scale);
    raster.value_step = has_scale != 0 ? std::abs(scale) : 1.0;
  }
  Georeference georeference = GeoreferenceOf(source);
  ReadGroundSize(source, georeference, raster);
  ReadHeightUnit(source, source_band, raster);
  raster.source_pixel_width_m = raster.pixel_width_m;
  raster.source_pixel_height_m = raster.pixel_height_m;

  Dataset warped;
  if (NeedsGroundResampling(source, georeference)) {
    Result<Dataset> resampled = ResampleToGround(source, georeference, path, read, raster);
    if (!resampled) return resampled.error();
    warped = std::move(*resampled);
    georeference = GeoreferenceOf(warped.get());
    raster.width = GDALGetRasterXSize(warped.get());
    raster.height = GDALGetRasterYSize(warped.get());
    if (static_cast<int64_t>(raster.width) * raster.height > kMaxRasterPixels) {
      return Failure("%s resampled onto the ground is %d x %d pixels: at most %lld are read",
                     path.c_str(), raster.width, raster.height,
                     static_cast<long long>(kMaxRasterPixels));
    }
    ReadGroundSize(warped.get(), georeference, raster);
  }
  if (!warped) {
    const auto [read_width, read_height] = ReadSize(raster.width, raster.height, read.max_side);
    if (read_width != raster.width || read_height != raster.height) {
      raster.reduced = true;
      // The same ground between the first and the last pixel centre, in fewer steps.
      raster.pixel_width_m *= (raster.width - 1.0) / (read_width - 1.0);
      raster.pixel_height_m *= (raster.height - 1.0) / (read_height - 1.0);
      raster.width = read_width;
      raster.height = read_height;
    }
  }
  GDALDatasetH dataset = warped ? warped.get() : source;
  GDALRasterBandH band = GDALGetRasterBand(dataset, *band_number);

  const size_t count = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
  if (!Allocate(raster.heights, count)) return NoMemory(path);
  Status done = ReadMask(band, path, read, raster);
  if (done) done = ReadHeights(band, source_band, path, read, raster);
  if (done) done = MarkMissing(path, raster);
  if (!done) return done.error();

  raster.north_up =
      !georeference.known || (georeference.transform[2] == 0.0 && georeference.transform[4] == 0.0);
  if (RowsRunNorth(georeference)) {
    TurnRows(raster.heights, static_cast<size_t>(raster.width), raster.height);
    if (!raster.valid.empty())
      TurnRows(raster.valid, static_cast<size_t>(raster.width), raster.height);
  }
  return raster;
}

Result<PictureRaster> ReadPictureWithin(const std::string& path, const RasterRead& reading) {
  QuietErrors quiet;
  Result<Dataset> opened = OpenAccepted(path, reading);
  if (!opened) return opened.error();
  GDALDatasetH dataset = opened->get();
  PictureRaster picture;
  picture.width = GDALGetRasterXSize(dataset);
  picture.height = GDALGetRasterYSize(dataset);
  const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (!Allocate(picture.rgb, count * 3)) return NoMemory(path);

  GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
  GDALColorTableH palette = GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex
                                ? GDALGetRasterColorTable(first)
                                : nullptr;
  // Grey and palette pictures have their colour in the first band; the rest in three.
  const int colour_bands = palette == nullptr && GDALGetRasterCount(dataset) >= 3 ? 3 : 1;
  std::vector<uint8_t> band_bytes;
  for (int b = 0; b < colour_bands; ++b) {
    const Status read = ReadByteBand(GDALGetRasterBand(dataset, b + 1), picture.width,
                                     picture.height, path, reading, band_bytes);
    if (!read) return read.error();
    for (size_t i = 0; i < count; ++i) {
      if (palette != nullptr) {
        GDALColorEntry entry{0, 0, 0, 255};
        GDALGetColorEntryAsRGB(palette, band_bytes[i], &entry);
        picture.rgb[i * 3] = static_cast<uint8_t>(entry.c1);
        picture.rgb[i * 3 + 1] = static_cast<uint8_t>(entry.c2);
        picture.rgb[i * 3 + 2] = static_cast<uint8_t>(entry.c3);
      } else if (colour_bands == 1) {
        std::fill_n(picture.rgb.begin() + static_cast<ptrdiff_t>(i * 3), 3, band_bytes[i]);
      } else {
        picture.rgb[i * 3 + static_cast<size_t>(b)] = band_bytes[i];
      }
    }
  }
  if (RowsRunNorth(GeoreferenceOf(dataset))) {
    TurnRows(picture.rgb, static_cast<size_t>(picture.width) * 3, picture.height);
  }
  return picture;
}

// What GDAL does not allocate through the checked allocation may still fail: no exception
// leaves the module.
Result<ElevationRaster> ReadElevation(const std::string& path, const RasterRead& read) {
  std::optional<Result<ElevationRaster>> raster;
  if (!TryGrow([&] { raster.emplace(ReadElevationWithin(path, read)); })) return NoMemory(path);
  return std::move(*raster);
}

Result<PictureRaster> ReadPicture(const std::string& path, const RasterRead& read) {
  std::optional<Result<PictureRaster>> picture;
  if (!TryGrow([&] { picture.emplace(ReadPictureWithin(path, read)); })) return NoMemory(path);
  return std::move(*picture);
}

constexpr RasterReaders kReaders{ReadElevation, ReadPicture};

}  // namespace

}  // namespace dunecast

extern "C" DUNECAST_RASTER_MODULE_EXPORT const dunecast::RasterReaders*
DUNECAST_RASTER_MODULE_ENTRY() {
  return &dunecast::kReaders;
}
