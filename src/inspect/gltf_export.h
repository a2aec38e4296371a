#pragma once
// Writes a TerrainMesh as glTF 2.0: one binary .glb, or a .gltf (JSON) with its buffer in a
// side .bin. The document describes the mesh with the glTF library; the buffer's bytes are
// written straight from the mesh, so a large terrain is not copied again in memory.
//
// One mesh of primitives (one per picture, or elevation colours as COLOR_0, split so that
// 16-bit indices suffice), one material per picture, PNG pictures inside the buffer. The
// asset says where the numbers come from: metres, the axes, the level and the error allowed.

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/result.h"
#include "inspect/terrain_mesh.h"

namespace dunecast {

struct GltfAsset {
  std::string name;       // of the node and the mesh
  std::string source;     // the terrain file, as named to the user
  std::string generator;  // program and version
};

// The side buffer of a .gltf: its name with the extension replaced by ".bin".
std::string GltfBufferPath(const std::string& gltf_path);
// True for a name ending in ".gltf" (in any case): JSON with a side .bin; else binary.
bool IsGltfJsonPath(const std::string& path);

// Each file is an OutputFile: a file is replaced only by a whole new one, a device written in
// place; a .gltf and its .bin are committed together (CommitTogether), so that a failure
// leaves the earlier pair as it was. A failure names the file and the system's reason.
Status WriteGltf(const TerrainMesh& mesh, const GltfAsset& asset, const std::string& path);
struct GltfOptions {
  // Positions as 16-bit steps (the node's scale and translation bring them back to metres),
  // normals as 8-bit and texture coordinates as 16-bit fractions (KHR_mesh_quantization), each
  // primitive's arrays encoded with meshoptimizer's codecs (EXT_meshopt_compression). Both
  // are required of a reader; the pictures stay PNG.
  bool compress = false;
};

// The same bytes from a stream of the mesh: memory follows a run of grids, not the mesh. A
// compressed model is encoded twice, once to learn its lengths, rather than held.
Status WriteGltf(const MeshStream& stream, const GltfAsset& asset, const std::string& path,
                 const GltfOptions& options = {});

Result<std::vector<uint8_t>> MakeGlb(const TerrainMesh& mesh, const GltfAsset& asset,
                                     const GltfOptions& options = {});

}  // namespace dunecast
