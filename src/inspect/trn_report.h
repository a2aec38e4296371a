#pragma once
// Human and machine readable reports of a TrnFile: a short summary, and every field as JSON
// (pixel arrays, lookup tables and geometry arrays as lengths and SHA-256 digests).

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "inspect/trn_check.h"
#include "trn/trn_file.h"

namespace dunecast {

// Figures derived from the whole file.
struct TrnFigures {
  uint32_t target_width = 0;  // grid cells, from the leaves' extents
  uint32_t target_breadth = 0;
  int64_t levels = 0;  // the root's Level + 1
  uint64_t interior_nodes = 0;
  uint64_t leaves = 0;
  uint64_t nodes_without_geometry = 0;
  uint64_t nodes_sharing_geometry = 0;  // nodes beyond the first that use a geometry
  uint64_t nodes_with_pixels = 0;
  uint64_t pixel_bytes = 0;
  uint64_t packed_stored_bytes = 0;  // geometry sections and palette tables as stored
  uint64_t unpacked_bytes = 0;       // the same unpacked
};

TrnFigures ComputeTrnFigures(const TrnFile& file);

// Several lines of "name: value".
std::string FormatTrnSummary(const TrnFile& file, const std::string& path);

struct TrnJsonOptions {
  bool full_geometry = false;  // the geometry arrays as numbers instead of digests
  const std::vector<TrnViolation>* violations = nullptr;  // added when given
};
// The whole report as one string; a failure when there is not the memory for it (a large
// file's report with --full takes about four times the file).
Result<std::string> FormatTrnJson(const TrnFile& file, const std::string& path,
                                  const TrnJsonOptions& options);

}  // namespace dunecast
