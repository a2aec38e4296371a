#pragma once
// Texture maps converted by earlier builds. A build that keeps a cache recalls a map whose file
// and loading are unchanged instead of decoding, converting, dithering and bordering it again.
// Its key hashes the file's bytes and everything its pixels depend on (texture format, palette,
// borders and sizes), so a recalled map is the same pixels a load would make.

#include <cstdint>
#include <span>

#include "base/content_hash.h"

namespace dunecast {

class MapMemory {
 public:
  virtual ~MapMemory() = default;
  // The entry kept under |key| (checked), valid while the memory lives; empty when there is
  // none. Safe from several threads.
  virtual std::span<const uint8_t> Recall(const RecordKey& key) const = 0;
  // Keeps |entry| under |key| for the next build. Safe from several threads.
  virtual void Remember(const RecordKey& key, std::span<const uint8_t> entry) = 0;
};

}  // namespace dunecast
