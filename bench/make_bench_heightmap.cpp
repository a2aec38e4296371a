// Writes the input of the import benchmark: DIR/heightmap.tif, a SIDE x SIDE (default 4097;
// SIDE x ROWS when ROWS is given) 16-bit GeoTIFF in metres with 10 m pixels (UTM zone 33
// north), rolling hills from 0 to about 1900 m with a few NoData holes. Beyond 16384 pixels a
// side, or with ROWS, it is tiled and compressed: a raster larger than any target, which the
// import reads reduced (e.g. 20000 10000).
//
//   make_bench_heightmap DIR [SIDE [ROWS]]
//   /usr/bin/time -v dunecast import DIR/heightmap.tif -o DIR/project
//   /usr/bin/time -v dunecast build DIR/project/heightmap.ter
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kNoData = 65535;

double Height(int column, int row) {
  const double x = column / 97.0, y = row / 131.0;
  return 900.0 + 500.0 * std::sin(x / 7.0) * std::cos(y / 5.0) +
         300.0 * std::sin((x + 2 * y) / 3.0) + 120.0 * std::cos((3 * x - y) / 1.3) +
         40.0 * std::sin(column / 7.0) * std::cos(row / 5.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_bench_heightmap DIR [SIDE [ROWS]]\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/heightmap.tif";
  const int side = argc >= 3 ? std::atoi(argv[2]) : 4097;
  const int rows = argc == 4 ? std::atoi(argv[3]) : side;
  if (side < 2 || side > 65536 || rows < 2 || rows > 65536) {
    std::fprintf(stderr, "make_bench_heightmap: SIDE and ROWS are 2 to 65536\n");
    return 2;
  }
  GDALAllRegister();
  const char* large[] = {"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", nullptr};
  const bool tiled = argc == 4 || side > 16384;
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, rows, 1,
                                    GDT_UInt16, tiled ? const_cast<char**>(large) : nullptr);
  if (dataset == nullptr) {
    std::fprintf(stderr, "make_bench_heightmap: cannot create %s\n", path.c_str());
    return 1;
  }
  double transform[6] = {500000, 10, 0, 4100000, 0, -10};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  GDALSetSpatialRef(dataset, srs);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, kNoData);
  GDALSetRasterUnitType(band, "m");
  std::vector<uint16_t> row_values(static_cast<size_t>(side));
  bool ok = true;
  for (int row = 0; row < rows && ok; ++row) {
    for (int column = 0; column < side; ++column) {
      const bool hole =
          (row / 512) % 3 == 1 && (column / 700) % 2 == 1 && row % 512 < 40 && column % 700 < 60;
      row_values[static_cast<size_t>(column)] =
          hole ? static_cast<uint16_t>(kNoData)
               : static_cast<uint16_t>(std::lround(std::max(0.0, Height(column, row))));
    }
    ok = GDALRasterIO(band, GF_Write, 0, row, side, 1, row_values.data(), side, 1, GDT_UInt16, 0,
                      0) == CE_None;
  }
  GDALClose(dataset);
  if (!ok) {
    std::fprintf(stderr, "make_bench_heightmap: could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
