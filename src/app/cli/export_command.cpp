/*
 * Adds the "export" subcommand and runs it. CLI11 fills a shared ExportArguments while parsing,
 * and the callback passes it to RunExport. RunExport settles the output name (beside the terrain
 * file by default, "-" for standard output), refuses outputs that would land on the input, opens a
 * streamed terrain mesh and writes it as glTF. Each failure prints one "dunecast export:" line on
 * standard error and returns kExitFailure. Success returns kExitOk, with a one-line report on
 * standard error unless --quiet is given.
 */
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/standard_streams.h"
#include "app/cli/terrain_export.h"
#include "base/paths.h"

namespace dunecast {

namespace {

// Filled by the options bound in AddExportCommand during parsing, then read once by RunExport from
// the subcommand's callback.
struct ExportArguments {
  std::string trn_path;
  std::string output_path;
  MeshOptions mesh;
  GltfOptions gltf;
  bool quiet = false;
};

int RunExport(const ExportArguments& arguments) {
  const Result<std::string> named =
      OutputPathOrBeside(arguments.trn_path, arguments.output_path, ".glb", "model");
  if (!named) {
    std::fprintf(stderr, "dunecast export: %s\n", named.message().c_str());
    return kExitFailure;
  }
  // "-" is standard output, where a model can only be one file: a .glb.
  const std::string output = OutputPathFor(*named);
  const std::string shown = ShownOutputName(*named);
  std::vector<std::string> outputs = {output};
  // A .gltf output also writes its buffer file, so that path joins the list checked against the
  // input before anything is opened.
  if (IsGltfJsonPath(output)) outputs.push_back(GltfBufferPath(output));
  if (const Status refused = RefuseOverwritingInput(arguments.trn_path, outputs); !refused) {
    std::fprintf(stderr, "dunecast export: %s\n",
                 ShownOutputMessage(refused.message(), *named).c_str());
    return kExitFailure;
  }
  // The mesh is made a run of grids at a time as it is written, never held whole.
  const Result<std::unique_ptr<TerrainStream>> stream =
      OpenTerrainStream(arguments.trn_path, arguments.mesh);
  if (!stream) {
    std::fprintf(stderr, "dunecast export: %s\n", stream.message().c_str());
    return kExitFailure;
  }
  // A reference into the stream's mesh; it stays valid while *stream lives, and it is read only
  // for the report after writing.
  const TerrainMesh& mesh = (*stream)->mesh->summary();
  if (const Status written =
          WriteGltf(*(*stream)->mesh, AssetFor(arguments.trn_path), output, arguments.gltf);
      !written) {
    std::fprintf(stderr, "dunecast export: %s\n",
                 ShownOutputMessage(written.message(), *named).c_str());
    return kExitFailure;
  }
  // On standard error, so that the output itself may go to standard output.
  if (!arguments.quiet) {
    std::fprintf(stderr, "%s: level %d, %s\n", shown.c_str(), mesh.level,
                 DescribeMesh(mesh).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exit_status) {
  // Shared so that the callback, which runs after this function returns, keeps alive the object
  // the options write into.
  auto arguments = std::make_shared<ExportArguments>();
  CLI::App* command =
      app.add_subcommand("export", "Write a terrain file's mesh and textures as glTF 2.0");
  command->add_option("TERRAIN.trn", arguments->trn_path, "The terrain file")->required();
  command
      ->add_option("-o,--output", arguments->output_path,
                   "The file to write: a .glb (binary, the default), or a .gltf with its "
                   "buffer in a .bin of the same name; '-': a .glb on standard output. Default: "
                   "TERRAIN.glb beside the terrain file")
      ->type_name("MODEL.glb");
  AddMeshOptions(command, &arguments->mesh);
  command->add_flag("--compress", arguments->gltf.compress,
                    "Quantize the mesh and encode it with meshoptimizer's codecs: several "
                    "times smaller, but only for readers that know the two glTF extensions "
                    "this takes (mesh quantization, meshopt compression)");
  command->add_flag("-q,--quiet", arguments->quiet, "Say nothing but an error");
  command->footer(
      "Positions are in metres (the file's unit size), x east, y up, z south, the origin at\n"
      "the terrain's south-west corner; normals and textures from the file (PNG pictures\n"
      "inside the model). Says on standard error what it wrote: level, grids, vertices,\n"
      "triangles, pictures.\n"
      "Exit status: 0 written, 1 unreadable terrain, missing level or unwritable output\n"
      "(nothing is left under the output name), 2 usage error.");
  // Runs only when "export" was named and parsing succeeded; the status lands in main's variable
  // by reference.
  command->callback([arguments, &exit_status] { exit_status = RunExport(*arguments); });
}

}  // namespace dunecast
