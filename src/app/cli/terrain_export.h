#pragma once
// What the 3D commands (export, view, watch --view) share: a terrain file streamed as one
// level's mesh, the description of the source in the asset, the output's name and the check
// that no output is written over the terrain file.

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread_pool.h"
#include "inspect/gltf_export.h"
#include "inspect/terrain_mesh.h"

namespace dunecast {

// A terrain file read without decoding its geometries, and a stream of one level's mesh that
// decodes them as it goes, on every processor.
struct TerrainStream {
  TrnFile file;
  ThreadPool pool{0};
  std::unique_ptr<MeshStream> mesh;
};

// The messages name |trn_path|; a corrupt file is named by its first fault, as a whole read
// finds it.
Result<std::unique_ptr<TerrainStream>> OpenTerrainStream(const std::string& trn_path,
                                                         const MeshOptions& options);

GltfAsset AssetFor(const std::string& trn_path);

// The output named |given|, or else the terrain file's name with |extension| instead of its
// own. A terrain named as a stream (/dev/stdin, /dev/fd/N) has no name to put an output
// beside: then -o is needed, and the failure says so.
Result<std::string> OutputPathOrBeside(const std::string& trn_path, const std::string& given,
                                       const std::string& extension, const char* what);

// A failure when one of |outputs| is the terrain file itself.
Status RefuseOverwritingInput(const std::string& trn_path, const std::vector<std::string>& outputs);

// "1 grid, 289 vertices, 512 triangles, 1 picture"
std::string DescribeMesh(const TerrainMesh& mesh);

}  // namespace dunecast
