#include "pipeline/record_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_set>

#include "base/content_hash.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

constexpr char kMagic[8] = {'D', 'C', 'R', 'E', 'C', 'S', 'E', 'G'};
// Raised whenever what a key stands for changes (the record layout, the packing): segments of
// another version are then ignored, never misread.
constexpr uint32_t kVersion = 3;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kEntryHeadBytes = 32;  // key (16), size (4), reserved (4), checksum (8)
constexpr const char* kSegmentSuffix = ".seg";
// After the entries, an index of them (key, offset, size, checksum) and a trailer that finds it,
// so that opening a segment reads a few bytes per entry instead of a head on every page.
constexpr size_t kIndexEntryBytes = 40;
constexpr size_t kTrailerBytes = 32;
constexpr char kIndexMagic[8] = {'D', 'C', 'R', 'E', 'C', 'I', 'D', 'X'};
// Beyond this many segments the next save writes what the build used as one segment and
// drops the rest, so that a long watch does not leave a directory of small files.
constexpr size_t kMaxSegments = 16;
// Entries are read in runs of at most this many bytes, and a run goes on over a gap between
// two entries no longer than kLargestGap (reading it costs less than another read).
constexpr uint64_t kRunBytes = uint64_t{8} << 20;
constexpr uint64_t kLargestGap = uint64_t{64} << 10;
// A temporary of a segment left by a crash is removed once it is this old.
constexpr int64_t kStaleTemporarySeconds = 24 * 3600;

uint64_t Load64(const uint8_t* p) {
  return LoadU32(p) | uint64_t{LoadU32(p + 4)} << 32;
}

uint64_t EntryChecksum(const RecordKey& key, std::span<const uint8_t> bytes) {
  return FastHash64(bytes, key.low ^ (key.high << 17 | key.high >> 47));
}

bool IsSegmentName(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, kSegmentSuffix) == 0;
}

void StoreU64(uint8_t* p, uint64_t value) {
  StoreU32(p, static_cast<uint32_t>(value));
  StoreU32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Builds a second apart must still be told apart in age.
int64_t ModifiedNanoseconds(const struct stat& info) {
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int64_t NowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

std::string DefaultCacheDirectory(const std::string& ter_path) {
  return DirectoryPrefix(ter_path) + ".dunecast-cache";
}

Result<std::unique_ptr<RecordCache>> RecordCache::Open(const std::string& directory,
                                                       uint64_t limit_bytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(directory, error);
  if (error || !IsDirectory(directory)) {
    return Failure("cannot use the cache directory %s: %s", directory.c_str(),
                   error ? error.message().c_str() : "not a directory");
  }
  std::unique_ptr<RecordCache> cache(new RecordCache(directory, limit_bytes));
  std::vector<std::pair<int64_t, std::string>> found;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string path = it->path().string();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (IsSegmentName(name)) {
      found.emplace_back(ModifiedNanoseconds(info), path);
    } else if (name.find(".seg.tmp-") != std::string::npos &&
               NowSeconds() - info.st_mtime > kStaleTemporarySeconds) {
      fs::remove(path, error);
      error.clear();
    }
  }
  if (error) {
    return Failure("cannot list the cache directory %s: %s", directory.c_str(),
                   error.message().c_str());
  }
  // Newest first: a key that two segments hold is taken from the one written last.
  std::sort(found.begin(), found.end(), std::greater<>());
  for (const auto& [last_used, path] : found) cache->LoadSegment(path, last_used);
  return cache;
}

void RecordCache::LoadSegment(const std::string& path, int64_t last_used) {
  Result<MappedBytes> mapped = MapFileBytes(path);
  // A segment that cannot be read is as good as absent.
  if (!mapped) return;
  const std::span<const uint8_t> bytes = mapped->bytes;
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      LoadU32(bytes.data() + 8) != kVersion) {
    return;
  }
  const size_t number = segments_.size();
  segments_.push_back({path, std::move(*mapped), SharedInput::Open(path), last_used, false});
  if (LoadIndex(bytes, number)) return;
  // No index (a torn end): the heads, one after the other, up to the first torn one.
  size_t at = kHeaderBytes;
  while (bytes.size() - at >= kEntryHeadBytes) {
    const uint8_t* head = bytes.data() + at;
    const RecordKey key{Load64(head), Load64(head + 8)};
    const size_t size = LoadU32(head + 16);
    const uint64_t checksum = Load64(head + 24);
    // A torn end: the rest of the segment is lost, what came before it stays good.
    if (size > bytes.size() - at - kEntryHeadBytes) break;
    // Checked when found: a build reads only the entries it uses, not the whole directory.
    index_.Insert(key, Entry{at + kEntryHeadBytes, static_cast<uint32_t>(size),
                             static_cast<uint32_t>(number), checksum});
    at += kEntryHeadBytes + size;
  }
}

bool RecordCache::LoadIndex(std::span<const uint8_t> bytes, size_t segment) {
  if (bytes.size() < kHeaderBytes + kTrailerBytes) return false;
  const uint8_t* trailer = bytes.data() + bytes.size() - kTrailerBytes;
  if (std::memcmp(trailer, kIndexMagic, sizeof kIndexMagic) != 0) return false;
  const uint64_t index_at = Load64(trailer + 8);
  const uint64_t count = Load64(trailer + 16);
  const uint64_t entries_end = bytes.size() - kTrailerBytes;
  if (index_at < kHeaderBytes || index_at > entries_end ||
      count != (entries_end - index_at) / kIndexEntryBytes ||
      (entries_end - index_at) % kIndexEntryBytes != 0) {
    return false;
  }
  const std::span<const uint8_t> index = bytes.subspan(index_at, entries_end - index_at);
  // Its pages in at once: faulted in one by one they cost more than reading them.
  PopulateMappedPages(index);
  if (FastHash64(index, count) != Load64(trailer + 24)) return false;
  index_.Reserve(index_.Size() + count);
  for (uint64_t k = 0; k < count; ++k) {
    const uint8_t* item = index.data() + k * kIndexEntryBytes;
    const RecordKey key{Load64(item), Load64(item + 8)};
    const uint64_t offset = Load64(item + 16);
    const uint64_t size = LoadU32(item + 24);
    if (offset < kHeaderBytes || offset > index_at || size > index_at - offset) continue;
    index_.Insert(key, Entry{offset, static_cast<uint32_t>(size), static_cast<uint32_t>(segment),
                             Load64(item + 32)});
  }
  return true;
}

void RecordCache::EntryTable::Reserve(size_t count) {
  // Grown by half at least: every segment opened adds its entries.
  if (count > items_.capacity()) items_.reserve(std::max(count, items_.capacity() * 3 / 2));
  if (2 * count <= slots_.size()) return;
  slots_.assign(std::bit_ceil(std::max<size_t>(2 * count, 16)), 0);
  for (size_t k = 0; k < items_.size(); ++k) Place(static_cast<uint32_t>(k));
}

void RecordCache::EntryTable::Place(uint32_t item) {
  const size_t mask = slots_.size() - 1;
  size_t at = static_cast<size_t>(items_[item].first.low) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = item + 1;
}

bool RecordCache::EntryTable::Insert(const RecordKey& key, const Entry& entry) {
  if (Find(key) != nullptr || items_.size() >= UINT32_MAX - 1) return false;
  if (2 * (items_.size() + 1) > slots_.size()) Reserve(2 * (items_.size() + 1));
  items_.emplace_back(key, entry);
  Place(static_cast<uint32_t>(items_.size() - 1));
  return true;
}

const RecordCache::Entry* RecordCache::EntryTable::Find(const RecordKey& key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(key.low) & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const auto& [found, entry] = items_[slots_[at] - 1];
    if (found == key) return &entry;
  }
  return nullptr;
}

std::span<const uint8_t> RecordCache::Bytes(const Entry& entry) const {
  return segments_[entry.segment].mapped.bytes.subspan(entry.offset, entry.size);
}

std::span<const uint8_t> RecordCache::Find(const RecordKey& key) const {
  const Entry* entry = index_.Find(key);
  if (entry == nullptr) return {};
  const std::span<const uint8_t> bytes = Bytes(*entry);
  return EntryChecksum(key, bytes) == entry->checksum ? bytes : std::span<const uint8_t>();
}

RecordCache::Location RecordCache::Locate(const RecordKey& key) const {
  const Entry* entry = index_.Find(key);
  if (entry == nullptr) return {};
  return {key, entry->offset, entry->checksum, entry->size, entry->segment};
}

uint8_t* RecordCache::ReadBuffer::Reserve(size_t needed) {
  if (needed > size) {
    // By half at least: runs and windows differ in length by a little.
    const size_t grown = std::max(needed, size + size / 2);
    bytes.reset(new (std::nothrow) uint8_t[grown]);
    size = bytes ? grown : 0;
  }
  return bytes.get();
}

bool RecordCache::ReadSpan(uint32_t segment, uint64_t begin, uint64_t end, ReadBuffer& into) const {
  const SharedInput* file = segments_[segment].file.get();
  if (file == nullptr || end > file->Size()) return false;
  const size_t size = static_cast<size_t>(end - begin);
  uint8_t* bytes = into.Reserve(size);
  return bytes != nullptr && file->ReadAt(begin, bytes, size) == size;
}

std::vector<uint8_t> RecordCache::Check(std::span<const Location> entries, ThreadPool* pool) const {
  // In file order, cut into runs of neighbouring entries a few MiB long: one read each.
  std::vector<uint32_t> order;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].Found()) order.push_back(static_cast<uint32_t>(k));
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::pair(entries[a].segment, entries[a].offset) <
           std::pair(entries[b].segment, entries[b].offset);
  });
  std::vector<size_t> run_starts;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) {
      const Location& first = entries[order[run_starts.back()]];
      const Location& last = entries[order[i - 1]];
      const Location& next = entries[order[i]];
      if (next.segment == first.segment && next.offset >= last.offset + last.size &&
          next.offset - (last.offset + last.size) <= kLargestGap &&
          next.offset + next.size - first.offset <= kRunBytes) {
        continue;
      }
    }
    run_starts.push_back(i);
  }
  run_starts.push_back(order.size());

  std::vector<uint8_t> passed(entries.size(), 0);
  PoolOrOneThread threads(pool);
  std::vector<ReadBuffer> buffers(static_cast<size_t>(threads->Threads()));
  threads->ForEach(run_starts.size() - 1, 1, [&](size_t begin, size_t end, int worker) {
    ReadBuffer& buffer = buffers[static_cast<size_t>(worker)];
    for (size_t run = begin; run < end; ++run) {
      const Location& first = entries[order[run_starts[run]]];
      const Location& last = entries[order[run_starts[run + 1] - 1]];
      if (!ReadSpan(first.segment, first.offset, last.offset + last.size, buffer)) continue;
      for (size_t i = run_starts[run]; i < run_starts[run + 1]; ++i) {
        const Location& entry = entries[order[i]];
        const std::span<const uint8_t> bytes(buffer.bytes.get() + (entry.offset - first.offset),
                                             entry.size);
        passed[order[i]] = EntryChecksum(entry.key, bytes) == entry.checksum ? 1 : 0;
      }
    }
  });
  return passed;
}

std::span<const uint8_t> RecordCache::Reader::Read(const Location& entry) {
  if (!entry.Found()) return {};
  if (entry.segment != segment_ || entry.offset < begin_ || entry.offset + entry.size > end_) {
    const SharedInput* file = cache_.segments_[entry.segment].file.get();
    const uint64_t size = file != nullptr ? file->Size() : 0;
    // Entries read in the order they lie get a whole window; one that lies elsewhere is read
    // alone, so that entries read out of their order (another build's) cost no more than
    // themselves.
    const bool in_order =
        entry.segment == segment_ && entry.offset >= end_ && entry.offset - end_ <= kLargestGap;
    const uint64_t end =
        in_order ? std::max(entry.offset + entry.size, std::min(size, entry.offset + kRunBytes))
                 : entry.offset + entry.size;
    segment_ = UINT32_MAX;
    if (!cache_.ReadSpan(entry.segment, entry.offset, end, window_)) return {};
    segment_ = entry.segment;
    begin_ = entry.offset;
    end_ = end;
  }
  return std::span<const uint8_t>(window_.bytes.get() + (entry.offset - begin_), entry.size);
}

void RecordCache::Keep(const RecordKey& key, std::span<const uint8_t> bytes, Kind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_order_.push_back(key);
  if (const Entry* entry = index_.Find(key); entry != nullptr) {
    segments_[entry->segment].used = true;
    ++reused_[static_cast<int>(kind)];
    return;
  }
  if (!fresh_.insert(key).second) return;
  // A segment that cannot be written only leaves the next build with less to reuse.
  (void)AppendFresh(key, bytes);
  ++added_[static_cast<int>(kind)];
}

bool RecordCache::AppendFresh(const RecordKey& key, std::span<const uint8_t> bytes) {
  if (fresh_failed_) return false;
  if (!fresh_file_) {
    fresh_path_ = directory_ + "/" + TemporaryName("records-") + kSegmentSuffix;
    fresh_file_ = std::make_unique<AtomicOutputFile>();
    // A segment lost or cut short by a crash is found out by its checks: not worth a sync.
    fresh_file_->SkipSync();
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    StoreU32(header + 8, kVersion);
    if (!fresh_file_->Create(fresh_path_) || !fresh_file_->Write(header, sizeof header)) {
      fresh_failed_ = true;
      return false;
    }
  }
  const uint64_t checksum = EntryChecksum(key, bytes);
  uint8_t head[kEntryHeadBytes] = {};
  StoreU64(head, key.low);
  StoreU64(head + 8, key.high);
  StoreU32(head + 16, static_cast<uint32_t>(bytes.size()));
  StoreU64(head + 24, checksum);
  const uint64_t at = fresh_file_->Position();
  if (!fresh_file_->Write(head, sizeof head) || !fresh_file_->Write(bytes.data(), bytes.size())) {
    fresh_failed_ = true;
    return false;
  }
  written_.push_back({.key = key,
                      .offset = at + kEntryHeadBytes,
                      .checksum = checksum,
                      .size = static_cast<uint32_t>(bytes.size())});
  return true;
}

Status RecordCache::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t loaded_bytes = 0;
  for (const Segment& segment : segments_) loaded_bytes += segment.mapped.bytes.size();
  // Compacting: the records this build used, found or new, become one segment and every
  // segment read at the start goes. Its entries are what the next build most likely needs.
  const bool compact = segments_.size() >= kMaxSegments || loaded_bytes > limit_bytes_;
  if (compact) {
    // The new entries are in the segment already, in the order this build made them; those
    // found follow in the order it used them, which the next build most likely uses them in
    // too: its records then lie one after the other, read and written in long runs.
    std::unordered_set<RecordKey, RecordKeyHash> taken;
    const auto append = [&](const RecordKey& key) {
      if (fresh_.contains(key) || !taken.insert(key).second) return;
      // Checked again: a damaged entry must not come out of compacting with a good checksum.
      if (const std::span<const uint8_t> bytes = Find(key); !bytes.empty()) {
        (void)AppendFresh(key, bytes);
      }
    };
    for (const RecordKey& key : used_order_) append(key);
    index_.ForEach([&](const RecordKey& key, const Entry& entry) {
      if (segments_[entry.segment].used) append(key);
    });
  }
  std::string written = fresh_file_ ? fresh_path_ : std::string();
  uint64_t segment_bytes = 0;
  if (fresh_file_) {
    std::vector<uint8_t> index(written_.size() * kIndexEntryBytes);
    for (size_t k = 0; k < written_.size(); ++k) {
      const Location& entry = written_[k];
      uint8_t* item = index.data() + k * kIndexEntryBytes;
      StoreU64(item, entry.key.low);
      StoreU64(item + 8, entry.key.high);
      StoreU64(item + 16, entry.offset);
      StoreU32(item + 24, entry.size);
      StoreU64(item + 32, entry.checksum);
    }
    uint8_t trailer[kTrailerBytes] = {};
    std::memcpy(trailer, kIndexMagic, sizeof kIndexMagic);
    StoreU64(trailer + 8, fresh_file_->Position());
    StoreU64(trailer + 16, written_.size());
    StoreU64(trailer + 24, FastHash64(index, written_.size()));
    const bool ok = !fresh_failed_ && fresh_file_->Write(index.data(), index.size()) &&
                    fresh_file_->Write(trailer, sizeof trailer);
    segment_bytes = fresh_file_->Position();
    // A segment beyond the whole limit would only push everything else out.
    const bool fits = segment_bytes <= limit_bytes_;
    if (!ok || !fits || !fresh_file_->Commit()) {
      const std::string reason = fresh_file_->FailureReason();
      fresh_file_->Discard();
      fresh_file_.reset();
      if (!ok || fits) {
        return Failure("cannot write the cache segment %s: %s", written.c_str(),
                       reason.empty() ? "write failed" : reason.c_str());
      }
      written.clear();
    }
    fresh_file_.reset();
  }
  // What this build used counts as recently used; the rest ages.
  for (Segment& segment : segments_) {
    if (segment.used && !compact) {
      ::utimensat(AT_FDCWD, segment.path.c_str(), nullptr, 0);
      struct stat info {};
      if (::stat(segment.path.c_str(), &info) == 0) segment.last_used = ModifiedNanoseconds(info);
    }
  }
  std::error_code error;
  if (compact) {
    for (const Segment& segment : segments_) std::filesystem::remove(segment.path, error);
    return Ok();
  }
  // Least recently used first, until the directory is within its limit again.
  uint64_t total = loaded_bytes + (written.empty() ? 0 : segment_bytes);
  std::vector<const Segment*> by_age;
  for (const Segment& segment : segments_) by_age.push_back(&segment);
  std::sort(by_age.begin(), by_age.end(), [](const Segment* a, const Segment* b) {
    return std::pair(a->used, a->last_used) < std::pair(b->used, b->last_used);
  });
  for (const Segment* segment : by_age) {
    if (total <= limit_bytes_) break;
    std::filesystem::remove(segment->path, error);
    total -= segment->mapped.bytes.size();
  }
  return Ok();
}

}  // namespace dunecast
