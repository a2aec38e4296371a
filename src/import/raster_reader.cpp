#include "import/raster_reader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "import/raster_module.h"

namespace dunecast {

namespace {

struct LoadedModule {
  const RasterReaders* readers = nullptr;
  std::string failure;  // why there are none
};

// The directories the program's own libraries are looked for in: its run path with $ORIGIN
// expanded, and the system's.
std::vector<std::string> ProgramSearchPath() {
  std::vector<std::string> directories;
  void* program = dlopen(nullptr, RTLD_NOW);
  if (program == nullptr) return directories;
  Dl_serinfo size;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        directories.emplace_back(info->dls_serpath[i].dls_name);
      }
    }
  }
  dlclose(program);
  return directories;
}

void* OpenModule(std::string& failure) {
  void* module = dlopen(kRasterModuleName, RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) return module;
  failure = dlerror();
  // dlopen searches the run path of its caller, and a sanitizer's interceptor makes that the
  // sanitizer's library: look in the program's own directories by name.
  for (const std::string& directory : ProgramSearchPath()) {
    const std::string path = directory + "/" + kRasterModuleName;
    if (access(path.c_str(), F_OK) != 0) continue;
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) return module;
    failure = dlerror();
    break;
  }
  return nullptr;
}

LoadedModule LoadModule() {
  LoadedModule loaded;
  // Never unloaded: GDAL keeps its drivers registered until the process ends.
  void* module = OpenModule(loaded.failure);
  if (module == nullptr) return loaded;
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

// An installed program (in a bin directory) has its module in a package of its own: say which.
// In a build tree the module is missing because it was not built, and the package is no help.
bool RunsFromInstalledPrefix() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return false;
  const std::string program(buffer, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash != std::string::npos && slash >= 4 && program.compare(slash - 4, 4, "/bin") == 0;
}

Error ModuleMissing(const std::string& path) {
  const char* hint = RunsFromInstalledPrefix() ? "; install the package dunecast-import" : "";
  return Failure("cannot read %s: the raster reader could not be loaded: %s%s", path.c_str(),
                 Module().failure.c_str(), hint);
}

}  // namespace

Result<ElevationRaster> ReadElevationRaster(const std::string& path, const RasterRead& read) {
  const RasterReaders* readers = Module().readers;
  if (readers == nullptr) return ModuleMissing(path);
  return readers->read_elevation(path, read);
}

Result<PictureRaster> ReadPictureRaster(const std::string& path, const RasterRead& read) {
  const RasterReaders* readers = Module().readers;
  if (readers == nullptr) return ModuleMissing(path);
  return readers->read_picture(path, read);
}

}  // namespace dunecast
