#pragma once
// The raster readers live in a module of their own, loaded on first use: GDAL and the hundred
// libraries it needs take longer to load than most commands take to run, and only import ever
// reads a raster. The module and the program are built together, so the table may carry C++
// types; its entry's name says which table it returns.

#include <string>

#include "base/result.h"
#include "import/raster_reader.h"

namespace dunecast {

struct RasterReaders {
  Result<ElevationRaster> (*read_elevation)(const std::string& path, const RasterRead& read);
  Result<PictureRaster> (*read_picture)(const std::string& path, const RasterRead& read);
};

// The module's file name, found through the program's run path: in ../lib/dunecast of the
// program, installed or in the build tree (the tests: in the build tree's src/lib/dunecast).
constexpr const char* kRasterModuleName = "dunecast-gdal.so";

}  // namespace dunecast

#define DUNECAST_RASTER_MODULE_ENTRY dunecast_raster_readers_3
#define DUNECAST_RASTER_MODULE_ENTRY_NAME "dunecast_raster_readers_3"
#define DUNECAST_RASTER_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" const dunecast::RasterReaders* DUNECAST_RASTER_MODULE_ENTRY();
