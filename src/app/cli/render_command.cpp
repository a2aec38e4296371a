#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/png_writer.h"
#include "trn/terrain_preview.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

const char kRenderUsage[] =
    "usage: dunecast render TERRAIN.trn -o PICTURE.png [--size N]\n"
    "\n"
    "Draws a top-down preview of a built terrain, North up: elevation colours shaded by the\n"
    "normals with light from the north-west, and the leaves' textures where they have them.\n"
    "--size is the longer side of the picture in pixels (default 1024, at most 16384).\n";

}  // namespace

int RunRenderCommand(int argc, char** argv) {
  const char* trn_path = nullptr;
  const char* png_path = nullptr;
  long size = 1024;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kRenderUsage, stdout);
      return kExitOk;
    }
    if ((arg == "-o" || arg == "--output") && i + 1 < argc) {
      png_path = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      char* end = nullptr;
      size = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || size < 1 || size > 16384) {
        std::fprintf(stderr, "dunecast render: --size takes 1 to 16384\n");
        return kExitUsage;
      }
    } else if (arg.empty() || arg[0] == '-' || trn_path != nullptr) {
      std::fputs(kRenderUsage, stderr);
      return kExitUsage;
    } else {
      trn_path = argv[i];
    }
  }
  if (trn_path == nullptr || png_path == nullptr) {
    std::fputs(kRenderUsage, stderr);
    return kExitUsage;
  }
  const TrnReadResult read = ReadTrnFile(trn_path);
  if (!read.ok()) {
    std::fprintf(stderr, "dunecast render: %s: %s\n", trn_path, read.error.c_str());
    return kExitFailure;
  }
  const PreviewImage image = RenderPreview(*read.file, static_cast<int>(size));
  if (!WritePng(png_path, image)) {
    std::fprintf(stderr, "dunecast render: could not write %s\n", png_path);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace dunecast
