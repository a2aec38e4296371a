#pragma once
// Content keys: 128-bit hashes of exactly the bytes something was made from, under which a
// build keeps what it made for the next one. Not for secrets: they only have to tell apart
// what builds produce.

#include <cstddef>
#include <cstdint>
#include <span>

namespace dunecast {

struct RecordKey {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const RecordKey&) const = default;
};

// A 128-bit hash of |bytes|.
RecordKey HashRecordBytes(std::span<const uint8_t> bytes, uint64_t seed = 0);

struct RecordKeyHash {
  size_t operator()(const RecordKey& key) const { return static_cast<size_t>(key.low); }
};

// A 64-bit hash that keeps up with reading (about 6 GB/s): for checksums of large entries.
uint64_t FastHash64(std::span<const uint8_t> bytes, uint64_t seed);

}  // namespace dunecast
