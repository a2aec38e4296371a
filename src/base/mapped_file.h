#pragma once
// A whole file as read-only bytes, mapped rather than copied where the system allows: a
// reader of a large file then holds no second copy of it, and pages it never touches are
// never read. Files that cannot be mapped (empty, special, or refused) are read instead, with
// ReadFileBytes' messages.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace dunecast {

// Bytes that stay valid as long as any copy of the MappedBytes that gave them lives.
struct MappedBytes {
  std::span<const uint8_t> bytes;
  std::shared_ptr<const void> storage;
  bool mapped = false;  // the bytes are a mapping of the file, not a copy
};

// Takes over |bytes| as the storage.
MappedBytes HoldBytes(std::vector<uint8_t> bytes);
Result<MappedBytes> MapFileBytes(const std::string& path);

// Lets the system take back the memory of the pages that lie wholly inside |range|, a part of
// mapped bytes: they are read from the file again if touched. A reader that passes once over
// a large file so holds only what it is working on. Never for bytes that are no mapping (a
// copy would lose them).
void ReleaseMappedPages(std::span<const uint8_t> range);

// Maps in the pages of |range|, a part of mapped bytes, in one go, for a reader about to read
// all of it: on virtual machines above all, taking each page's fault on its own costs more.
// Only a hint.
void PopulateMappedPages(std::span<const uint8_t> range);

}  // namespace dunecast
