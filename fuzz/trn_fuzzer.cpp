// The .trn reader, with its stream decoder, on any bytes; a file it accepts then goes through
// everything that consumes a read file: the checker, the figures, the summary, the JSON report,
// the preview picture and the 3D export. A refusal always says why.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "inspect/gltf_export.h"
#include "inspect/terrain_preview.h"
#include "inspect/trn_check.h"
#include "inspect/trn_report.h"
#include "trn/trn_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const dunecast::Result<dunecast::TrnFile> result =
      dunecast::ReadTrnBytes(std::vector<uint8_t>(data, data + size));
  if (!result.ok()) {
    Check(!result.message().empty());
    return 0;
  }
  const dunecast::TrnFile& file = *result;
  const std::vector<dunecast::TrnViolation> violations = dunecast::CheckTrnFile(file);
  for (const auto& violation : violations) Check(!dunecast::FormatViolation(violation).empty());
  dunecast::ComputeTrnFigures(file);
  Check(!dunecast::FormatTrnSummary(file, "fuzz.trn").empty());
  dunecast::TrnJsonOptions options;
  options.violations = &violations;
  const dunecast::Result<std::string> json = dunecast::FormatTrnJson(file, "fuzz.trn", options);
  Check(json.ok() && !json->empty());
  const dunecast::PreviewImage preview = dunecast::RenderPreview(file, 32);
  Check(preview.rgb.size() ==
        static_cast<size_t>(preview.width) * static_cast<size_t>(preview.height) * 3);
  // The leaves whole, and the level above with vertices left out.
  for (const dunecast::MeshOptions mesh_options :
       {dunecast::MeshOptions{0, 0.0}, dunecast::MeshOptions{1, 1.0}}) {
    const dunecast::Result<dunecast::TerrainMesh> mesh =
        dunecast::BuildTerrainMesh(file, mesh_options);
    if (!mesh) {
      Check(!mesh.message().empty());
      continue;
    }
    const dunecast::Result<std::vector<uint8_t>> glb =
        dunecast::MakeGlb(*mesh, {"fuzz", "fuzz.trn", "fuzz"});
    Check(glb.ok() ? glb->size() > 20 : !glb.message().empty());
  }
  return 0;
}
