#pragma once
// Packed records kept between builds, keyed by a 128-bit hash of exactly the bytes they were
// packed from: a rebuild takes every record whose unpacked bytes it has packed before from
// here instead of packing it again, and since the packing is a pure function of those bytes
// the .trn comes out the same bytes as a clean build.
//
// On disk the cache is a directory of segment files, each written whole through a temporary
// file and a rename, so that a reader never sees half of one. Every entry carries its length
// and a checksum of its bytes: an entry that is torn (a crash, a full disk) or damaged is
// ignored, and the record is packed again. Entries are checked as they are found, so that
// opening a large cache reads only its entries' heads. The records of a rebuild are read in
// long runs through a window of a few MiB, never the whole segment at once: memory a build
// takes fresh costs the system more than reading the file twice. Two builds at once each add a
// segment of their own; a segment that one of them deletes stays readable to the other while
// it is open.
// Segments are dropped least recently used first when the directory grows beyond its limit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/content_hash.h"
#include "base/file_io.h"
#include "base/input_files.h"
#include "base/mapped_file.h"
#include "base/result.h"
#include "base/thread_pool.h"

namespace dunecast {

// The directory a build of |ter_path| keeps its cache in when none is named: .dunecast-cache
// beside the specifier.
std::string DefaultCacheDirectory(const std::string& ter_path);

class RecordCache {
 public:
  // 1 GiB: a few builds of the 4096 x 4096 benchmark terrain.
  static constexpr uint64_t kDefaultLimitBytes = uint64_t{1} << 30;

  // Opens (and creates, when missing) the cache in |directory| and reads the index of every
  // segment in it. Entries that fail their checksum are left out. Fails only when the
  // directory cannot be made or listed.
  static Result<std::unique_ptr<RecordCache>> Open(const std::string& directory,
                                                   uint64_t limit_bytes = kDefaultLimitBytes);

  // The packed bytes stored under |key|, or an empty span (also for an entry that fails its
  // checksum: each one is checked here, when it is used). Safe from several threads while no
  // Keep() runs.
  std::span<const uint8_t> Find(const RecordKey& key) const;
  // Memory that entries are read into: grown as reads need, never cleared first (a small
  // cache then costs no more than its entries).
  struct ReadBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    uint8_t* Reserve(size_t needed);
  };

  // Where an entry lies, for entries read many at once (the records of reused leaves): located
  // first, checked together in long runs, then read in order through a Reader.
  struct Location {
    RecordKey key;
    uint64_t offset = 0;
    uint64_t checksum = 0;
    uint32_t size = 0;
    uint32_t segment = UINT32_MAX;  // none: the cache lacks the entry

    bool Found() const { return segment != UINT32_MAX; }
  };
  Location Locate(const RecordKey& key) const;
  // Checks every found entry of |entries| against its checksum, reading them in runs on the
  // pool's threads (null: this thread). 1 for each that passes, by position in |entries|.
  std::vector<uint8_t> Check(std::span<const Location> entries, ThreadPool* pool = nullptr) const;
  // Reads located entries, unchecked (Check has checked them), through a window: entries read
  // in the order they lie cost one read per few MiB, others one read each.
  class Reader {
   public:
    explicit Reader(const RecordCache& cache) : cache_(cache) {}
    // The entry's bytes, valid until the next call; empty when the segment cannot be read.
    std::span<const uint8_t> Read(const Location& entry);

   private:
    const RecordCache& cache_;
    ReadBuffer window_;
    uint32_t segment_ = UINT32_MAX;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
  };

  // What an entry holds: a packed geometry record, what a build keeps about a leaf or a grid
  // file, or a converted texture map.
  enum class Kind { kRecord, kLeaf, kGrid, kMap };
  // Notes that this build uses the entry |key| with |bytes|; an entry the cache lacks is
  // written at once to this build's own segment, which Save() completes (without Save() it is
  // removed with the cache object). Safe from several threads.
  void Keep(const RecordKey& key, std::span<const uint8_t> bytes, Kind kind = Kind::kRecord);

  // Completes the segment of the entries kept since Open() that no segment held and puts it
  // in place (when compacting, with every entry this build used), marks the
  // segments this build used as recently used, and drops the least recently used others
  // while the directory is beyond its limit. A failure leaves the cache as it was (the build
  // it serves is not affected).
  Status Save();

  // What the last build found and added, of each kind: for status lines and tests.
  size_t Reused(Kind kind = Kind::kRecord) const { return reused_[static_cast<int>(kind)]; }
  size_t Added(Kind kind = Kind::kRecord) const { return added_[static_cast<int>(kind)]; }
  size_t Entries() const { return index_.Size(); }
  const std::string& Directory() const { return directory_; }

 private:
  struct Segment {
    std::string path;
    MappedBytes mapped;  // where its index and the entries found one by one are read
    std::shared_ptr<const SharedInput> file;  // where located entries are read
    int64_t last_used = 0;                    // modification time, nanoseconds
    bool used = false;                        // by this build
  };
  struct Entry {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t segment = 0;
    uint64_t checksum = 0;
  };

  RecordCache(std::string directory, uint64_t limit_bytes)
      : directory_(std::move(directory)), limit_bytes_(limit_bytes) {}
  void LoadSegment(const std::string& path, int64_t last_used);
  // The entries of a segment from its index; false when it has none that is whole.
  bool LoadIndex(std::span<const uint8_t> bytes, size_t segment);
  // The bytes of an entry, unchecked.
  std::span<const uint8_t> Bytes(const Entry& entry) const;
  // Reads [begin, end) of a segment into |into|; false when it cannot be read whole.
  bool ReadSpan(uint32_t segment, uint64_t begin, uint64_t end, ReadBuffer& into) const;

  std::string directory_;
  uint64_t limit_bytes_ = 0;
  std::vector<Segment> segments_;
  // Entries by key: open addressing over an array of small slots, each the number of an entry
  // in a dense list, so that a lookup costs about two cache misses (a rebuild of a large
  // terrain makes hundreds of thousands) and the table takes little memory to fault in. Keys
  // are hashes already.
  class EntryTable {
   public:
    void Reserve(size_t count);
    // False, leaving the table as it was, when |key| is in it already.
    bool Insert(const RecordKey& key, const Entry& entry);
    const Entry* Find(const RecordKey& key) const;
    size_t Size() const { return items_.size(); }
    template <typename Visit>
    void ForEach(Visit&& visit) const {
      for (const auto& [key, entry] : items_) visit(key, entry);
    }

   private:
    void Place(uint32_t item);
    std::vector<std::pair<RecordKey, Entry>> items_;
    std::vector<uint32_t> slots_;  // 1 + an item's number, 0 when free; a power of two long
  };
  EntryTable index_;
  // Appends an entry to the segment this build writes (made at the first); false when it
  // cannot be written, which leaves the cache as it was. Under |mutex_|.
  bool AppendFresh(const RecordKey& key, std::span<const uint8_t> bytes);

  std::mutex mutex_;
  // The entries this build made go to a segment of their own as they come, so that a first
  // build with a cache holds no copy of its records; Save() adds the index and renames it in.
  std::unordered_set<RecordKey, RecordKeyHash> fresh_;
  std::vector<Location> written_;  // in the segment's order
  std::unique_ptr<AtomicOutputFile> fresh_file_;
  std::string fresh_path_;
  bool fresh_failed_ = false;
  std::vector<RecordKey> used_order_;  // every Keep(), in order
  size_t reused_[4] = {};
  size_t added_[4] = {};
};

}  // namespace dunecast
