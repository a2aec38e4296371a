/*
 * Steps shared by the commands that export a terrain: open it as a mesh stream, name the glTF
 * asset, choose an output path, refuse to overwrite the input, summarise a mesh in words, and
 * register the mesh options. OpenTerrainStream reads the file without decoding geometries and lets
 * MeshStream decode them. When any step fails on a file that can be opened again, it reads the
 * file whole so that the first fault in the file is the one reported.
 */
#include "app/cli/terrain_export.h"

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/version.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "trn/trn_reader.h"

namespace dunecast {

Result<std::unique_ptr<TerrainStream>> OpenTerrainStream(const std::string& trn_path,
                                                         const MeshOptions& options) {
  // Geometries are left undecoded here; MeshStream::Open decodes them afterwards.
  TrnReadOptions located;
  located.decode_geometries = false;
  Result<TrnFile> read = ReadTrnFile(trn_path, located);
  // A stream cannot be read twice; a file can, to be named by its first fault as before.
  const bool rereadable = DescriptorNamedBy(trn_path) < 0;
  if (!read) {
    // A corrupt geometry comes before any later fault: the whole read names the first one.
    Result<TrnFile> whole = rereadable ? ReadTrnFile(trn_path) : std::move(read);
    // When the file can be reread, read was not moved from. If the whole read succeeds, the
    // located read's fault stands; otherwise the whole read's earlier fault wins. For a stream,
    // whole is the failed read itself.
    return whole ? read.error() : whole.error();
  }
  auto stream = std::make_unique<TerrainStream>();
  stream->file = std::move(*read);
  // The file and the pool are handed over from inside the heap-allocated TerrainStream, so
  // returning the unique_ptr does not move them.
  Result<std::unique_ptr<MeshStream>> mesh = MeshStream::Open(stream->file, options, &stream->pool);
  if (!mesh) {
    // A geometry that does not decode: said as a whole read says it.
    if (rereadable) {
      // If the whole read succeeds, the mesh's own message is given, prefixed with the path.
      if (Result<TrnFile> whole = ReadTrnFile(trn_path); !whole) return whole.error();
    }
    return Failure("%s: %s", trn_path.c_str(), mesh.message().c_str());
  }
  stream->mesh = std::move(*mesh);
  return stream;
}

GltfAsset AssetFor(const std::string& trn_path) {
  GltfAsset asset;
  // The directory is dropped, and the name loses only the last extension: "maps/hills.trn" gives
  // source "hills.trn" and name "hills". A name with no dot, or only a leading one such as ".trn",
  // is kept whole.
  asset.source = trn_path.substr(DirectoryPrefix(trn_path).size());
  const size_t dot = asset.source.rfind('.');
  asset.name = dot == std::string::npos || dot == 0 ? asset.source : asset.source.substr(0, dot);
  asset.generator = "dunecast " DUNECAST_VERSION;
  return asset;
}

Result<std::string> OutputPathOrBeside(const std::string& trn_path, const std::string& given,
                                       const std::string& extension, const char* what) {
  // A path named with -o always wins. A stream has no file name to place the output beside.
  if (!given.empty()) return given;
  if (DescriptorNamedBy(trn_path) >= 0) {
    return Failure("%s is a stream, not a file to write the %s beside: name the %s with -o",
                   trn_path.c_str(), what, what);
  }
  return ReplaceFileExtension(trn_path, extension);
}

Status RefuseOverwritingInput(const std::string& trn_path,
                              const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    // The first output that is the input stops the check.
    if (SameFile(output, trn_path)) {
      return Failure("%s is the terrain file itself; nothing written", output.c_str());
    }
  }
  return Ok();
}

std::string DescribeMesh(const TerrainMesh& mesh) {
  auto count = [](size_t n, const char* one, const char* many) {
    // The singular is used only for exactly 1: "1 grid, 0 vertices".
    return Format("%zu %s", n, n == 1 ? one : many);
  };
  return count(mesh.grids, "grid", "grids") + ", " + count(mesh.vertices, "vertex", "vertices") +
         ", " + count(mesh.triangles, "triangle", "triangles") + ", " +
         count(mesh.images.size(), "picture", "pictures");
}

void AddMeshOptions(CLI::App* command, MeshOptions* options) {
  // No default string is captured, so --help shows none for --level.
  command
      ->add_option("--level", options->level,
                   "Tree level to take the grids from: 0 for the leaves, 1 for their "
                   "parents (each grid 16 times coarser), ...")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  command
      ->add_option("--max-error", options->max_error,
                   "Leave out the vertices whose delta code says they move the surface by no "
                   "more than this many metres; the triangulation stays without cracks. 0 "
                   "keeps every vertex")
      ->type_name("METRES")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

}  // namespace dunecast
