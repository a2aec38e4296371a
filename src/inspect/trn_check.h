#pragma once
// Checks every invariant of a .trn file that a reader can derive from the file alone: header
// words, palette order and nearest-colour tables, geometry offsets, delta orders and indexes,
// delta codes recomputed from the elevations, the node tree's levels, shifts, origins, slots
// and positions, elevation ranges and delta maxima, and the texture words.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread_pool.h"
#include "trn/trn_file.h"

namespace dunecast {

struct TrnViolation {
  uint64_t position = 0;  // where the offending field lies
  std::string message;
};

// Every violation, section by section from the header to the node tree; empty for a sound
// file. Geometries are decoded one at a time when the file was read without them, on the
// pool's threads when there is a pool; the violations come in the same order either way. The
// failure is the read error of the first geometry that does not decode.
Result<std::vector<TrnViolation>> CheckTrnFile(const TrnFile& file, ThreadPool* pool);
// For a file read with its geometries, on the calling thread.
std::vector<TrnViolation> CheckTrnFile(const TrnFile& file);

// "position P: message"
std::string FormatViolation(const TrnViolation& violation);

}  // namespace dunecast
