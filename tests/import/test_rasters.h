#pragma once
// Rasters made by the tests with GDAL: heightmaps as GeoTIFF (metres, 30 m pixels, with NoData)
// and PNG (8 or 16 bits, no georeferencing), and colour pictures.

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dunecast::testing {

struct TestHeightmap {
  int width = 0;
  int height = 0;
  std::function<double(int column, int row)> value;  // row 0 north
  GDALDataType type = GDT_Float32;
  std::optional<double> nodata;
  std::string unit;            // the band's unit, e.g. "m"
  bool georeferenced = false;  // UTM zone 33 north, 30 m pixels
  // Instead: latitude and longitude (WGS 84) from this north-west corner, in steps of
  // |degrees| a pixel.
  bool geographic = false;
  double north = 0, west = 0, degrees = 0;
  double degrees_east = 0;  // a pixel's width in degrees when not |degrees|
  // With |georeferenced|: this affine georeferencing (rotated, or with pixels that are not
  // square) instead of 30 m pixels.
  std::optional<std::array<double, 6>> transform;
  // With |georeferenced|: the pixels' size in metres instead of 30.
  double pixel_metres = 30;
};

inline void RegisterTestDrivers() {
  static const bool registered = [] {
    GDALAllRegister();
    return true;
  }();
  (void)registered;
}

// |driver| "GTiff" writes directly; "PNG" and "SRTMHGT" (which GDAL only copies) go through
// memory first.
inline bool WriteHeightmap(const std::string& path, const std::string& driver,
                           const TestHeightmap& map) {
  RegisterTestDrivers();
  const bool direct = driver == "GTiff";
  GDALDriverH target = GDALGetDriverByName(driver.c_str());
  GDALDriverH maker = direct ? target : GDALGetDriverByName("MEM");
  if (target == nullptr || maker == nullptr) return false;
  GDALDatasetH dataset =
      GDALCreate(maker, direct ? path.c_str() : "", map.width, map.height, 1, map.type, nullptr);
  if (dataset == nullptr) return false;
  if (map.georeferenced || map.geographic) {
    double utm[6] = {500000, map.pixel_metres, 0, 4000000, 0, -map.pixel_metres};
    double angles[6] = {map.west, map.degrees_east > 0 ? map.degrees_east : map.degrees,
                        0,        map.north,
                        0,        -map.degrees};
    if (map.transform) std::copy(map.transform->begin(), map.transform->end(), utm);
    GDALSetGeoTransform(dataset, map.geographic ? angles : utm);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, map.geographic ? 4326 : 32633);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    GDALSetSpatialRef(dataset, srs);
    OSRDestroySpatialReference(srs);
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  if (map.nodata) GDALSetRasterNoDataValue(band, *map.nodata);
  if (!map.unit.empty()) GDALSetRasterUnitType(band, map.unit.c_str());
  std::vector<double> values(static_cast<size_t>(map.width) * map.height);
  for (int row = 0; row < map.height; ++row) {
    for (int column = 0; column < map.width; ++column) {
      values[static_cast<size_t>(row) * map.width + column] = map.value(column, row);
    }
  }
  bool ok = GDALRasterIO(band, GF_Write, 0, 0, map.width, map.height, values.data(), map.width,
                         map.height, GDT_Float64, 0, 0) == CE_None;
  if (!direct && ok) {
    GDALDatasetH copy =
        GDALCreateCopy(target, path.c_str(), dataset, FALSE, nullptr, nullptr, nullptr);
    ok = copy != nullptr;
    if (copy != nullptr) GDALClose(copy);
  }
  GDALClose(dataset);
  return ok;
}

// A tiled Float32 GeoTIFF of |side| x |side| pixels (|side| x |rows| when |rows| is given)
// with NoData -9999 whose tiles of 256 pixels are missing from the file (read as NoData), but
// for |data_tiles| tiles at the north-west corner, which hold a slope: a few kilobytes that
// claim side x side x 4 bytes.
inline bool WriteSparseHeightmap(const std::string& path, int side, int data_tiles, int rows = 0) {
  RegisterTestDrivers();
  const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", "COMPRESS=DEFLATE", "BIGTIFF=NO",
                           nullptr};
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, rows > 0 ? rows : side, 1,
                 GDT_Float32, const_cast<char**>(options));
  if (dataset == nullptr) return false;
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  bool ok = GDALSetRasterNoDataValue(band, -9999) == CE_None;
  std::vector<float> tile(256 * 256);
  for (int t = 0; t < data_tiles && ok; ++t) {
    for (int i = 0; i < 256 * 256; ++i) tile[static_cast<size_t>(i)] = 100.0f + i % 256 + t;
    ok = GDALRasterIO(band, GF_Write, t * 256, 0, 256, 256, tile.data(), 256, 256, GDT_Float32, 0,
                      0) == CE_None;
  }
  GDALClose(dataset);
  return ok;
}

using TestColour = std::array<uint8_t, 3>;

// An RGB PNG picture; row 0 is its top.
inline bool WritePicture(const std::string& path, int width, int height,
                         const std::function<TestColour(int column, int row)>& colour) {
  RegisterTestDrivers();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 3, GDT_Byte, nullptr);
  if (dataset == nullptr) return false;
  bool ok = true;
  std::vector<uint8_t> band(static_cast<size_t>(width) * height);
  for (int b = 0; b < 3 && ok; ++b) {
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        band[static_cast<size_t>(row) * width + column] = colour(column, row)[b];
      }
    }
    ok = GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Write, 0, 0, width, height, band.data(),
                      width, height, GDT_Byte, 0, 0) == CE_None;
  }
  if (ok) {
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), dataset, FALSE,
                                       nullptr, nullptr, nullptr);
    ok = copy != nullptr;
    if (copy != nullptr) GDALClose(copy);
  }
  GDALClose(dataset);
  return ok;
}

}  // namespace dunecast::testing
