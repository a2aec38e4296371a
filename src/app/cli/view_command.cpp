#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/standard_streams.h"
#include "app/cli/terrain_export.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "inspect/viewer_assets.h"
#include "inspect/viewer_page.h"

namespace dunecast {

namespace {

// A browser holds a page with about a million vertices well; larger terrains start at a
// coarser level unless --level asks otherwise.
constexpr size_t kMaxViewedGrids = 4096;

struct ViewArguments {
  std::string trn_path;
  std::string output_path;
  MeshOptions mesh;
  bool level_given = false;
  bool quiet = false;
};

int RunView(const ViewArguments& arguments) {
  if (!ViewerAvailable()) {
    std::fprintf(stderr,
                 "dunecast view: this dunecast was built without the 3D viewer: three.js could "
                 "not be installed with npm when it was configured. Install node and npm "
                 "(Debian: nodejs npm), reach the npm registry, and configure and build again; "
                 "meanwhile 'dunecast export' writes the model for any glTF viewer.\n");
    return kExitFailure;
  }
  const Result<std::string> named =
      OutputPathOrBeside(arguments.trn_path, arguments.output_path, ".html", "page");
  if (!named) {
    std::fprintf(stderr, "dunecast view: %s\n", named.message().c_str());
    return kExitFailure;
  }
  const std::string output = OutputPathFor(*named);
  const std::string shown = ShownOutputName(*named);
  if (const Status refused = RefuseOverwritingInput(arguments.trn_path, {output}); !refused) {
    std::fprintf(stderr, "dunecast view: %s\n",
                 ShownOutputMessage(refused.message(), *named).c_str());
    return kExitFailure;
  }
  const Result<TerrainMesh> mesh = ReadTerrainMeshWithin(arguments.trn_path, arguments.mesh,
                                                         arguments.level_given, kMaxViewedGrids);
  if (!mesh) {
    std::fprintf(stderr, "dunecast view: %s\n", mesh.message().c_str());
    return kExitFailure;
  }
  const GltfAsset asset = AssetFor(arguments.trn_path);
  const Result<std::vector<uint8_t>> glb = MakeGlb(*mesh, asset);
  if (!glb) {
    std::fprintf(stderr, "dunecast view: %s\n", glb.message().c_str());
    return kExitFailure;
  }
  const Result<std::string> page = MakeViewerPage(*glb, {asset.name, asset.generator});
  if (!page) {
    std::fprintf(stderr, "dunecast view: %s\n", page.message().c_str());
    return kExitFailure;
  }
  OutputFile file;
  if (!file.Create(output) || !file.Write(page->data(), page->size()) || !file.Commit()) {
    std::fprintf(stderr, "dunecast view: %s\n", WriteFailureMessage(file, shown).c_str());
    return kExitFailure;
  }
  // On standard error, so that the output itself may go to standard output.
  if (arguments.quiet) return kExitOk;
  std::fprintf(stderr, "%s: level %d, %s\n", shown.c_str(), mesh->level,
               DescribeMesh(*mesh).c_str());
  if (!arguments.level_given && mesh->level > 0) {
    std::fprintf(stderr, "(the leaves have more than %zu grids: --level 0 shows them all)\n",
                 kMaxViewedGrids);
  }
  return kExitOk;
}

}  // namespace

void AddViewCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<ViewArguments>();
  CLI::App* command = app.add_subcommand(
      "view", "Write a web page that shows a terrain file in 3D (one file, no network needed)");
  command->add_option("TERRAIN.trn", arguments->trn_path, "The terrain file")->required();
  command
      ->add_option("-o,--output", arguments->output_path,
                   "The page to write ('-': standard output). Default: TERRAIN.html beside the "
                   "terrain file")
      ->type_name("PAGE.html");
  AddMeshOptions(command, &arguments->mesh);
  command->add_flag("-q,--quiet", arguments->quiet, "Say nothing but an error");
  command->footer(
      "Open the page in a browser: drag to orbit, scroll to zoom; switches for the textures\n"
      "(or elevation colours) and a wireframe that shows the level of detail. The page holds\n"
      "three.js and the terrain as glTF. Without --level it shows the finest level with at\n"
      "most 4096 grids (the leaves of terrains up to 1024 x 1024 cells).\n"
      "Exit status: 0 written, 1 unreadable terrain, missing level or unwritable page,\n"
      "2 usage error.");
  command->callback([arguments, command, &exit_status] {
    arguments->level_given = command->count("--level") > 0;
    exit_status = RunView(*arguments);
  });
}

}  // namespace dunecast
