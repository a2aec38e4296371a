#include "import/raster_reader.h"

#include <dlfcn.h>

#include "import/raster_module.h"

namespace dunecast {

namespace {

struct LoadedModule {
  const RasterReaders* readers = nullptr;
  std::string failure;  // why there are none
};

LoadedModule LoadModule() {
  LoadedModule loaded;
  // Never unloaded: GDAL keeps its drivers registered until the process ends.
  void* module = dlopen(kRasterModuleName, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    loaded.failure = dlerror();
    return loaded;
  }
  using Entry = const RasterReaders* (*)();
  auto* entry = reinterpret_cast<Entry>(dlsym(module, DUNECAST_RASTER_MODULE_ENTRY_NAME));
  if (entry == nullptr) {
    loaded.failure = dlerror();
    return loaded;
  }
  loaded.readers = entry();
  return loaded;
}

const LoadedModule& Module() {
  static const LoadedModule module = LoadModule();
  return module;
}

Error ModuleMissing(const std::string& path) {
  return Failure("cannot read %s: the raster reader could not be loaded: %s", path.c_str(),
                 Module().failure.c_str());
}

}  // namespace

Result<ElevationRaster> ReadElevationRaster(const std::string& path) {
  const RasterReaders* readers = Module().readers;
  if (readers == nullptr) return ModuleMissing(path);
  return readers->read_elevation(path);
}

Result<PictureRaster> ReadPictureRaster(const std::string& path) {
  const RasterReaders* readers = Module().readers;
  if (readers == nullptr) return ModuleMissing(path);
  return readers->read_picture(path);
}

}  // namespace dunecast
