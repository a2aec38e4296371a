// The tree's part of the .trn file: the terrain words with the geometry records, and the node
// records with their back-patched child tables.

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "format/little_endian.h"
#include "format/trn_layout.h"
#include "pipeline/packed_geometry_record.h"
#include "pipeline/trn_writer.h"

namespace dunecast {

bool TrnWriter::WriteTerrainWords(int32_t terrain_type, float unit_size_in_feet,
                                  const GeometryList& geometries, const JobControl& job,
                                  ThreadPool* pool) {
  const size_t count = geometries.Count();
  uint8_t words[12];
  StoreF32(StoreI32(words, terrain_type), unit_size_in_feet);
  StoreU32(words + 8, static_cast<uint32_t>(count));
  if (!Bytes(words, sizeof words)) return false;
  // The offsets wrap at 32 bits like every other position field of the file.
  const uint32_t first = static_cast<uint32_t>(out_->Position() + 4 * uint64_t{count});
  std::array<uint32_t, 1024> offsets;
  for (size_t k = 0; k < count; k += offsets.size()) {
    const size_t n = std::min(offsets.size(), count - k);
    for (size_t i = 0; i < n; ++i) {
      offsets[i] = first + static_cast<uint32_t>(k + i) * kGeometryOffsetStride;
    }
    if (!WriteWords(std::span<const uint32_t>(offsets.data(), n))) return false;
  }
  return WriteGeometryRecords(geometries, job, pool);
}

bool TrnWriter::WriteGeometryRecords(const GeometryList& geometries, const JobControl& job,
                                     ThreadPool* pool) {
  PoolOrOneThread threads(pool);
  // Worker 0 is this thread and packs with the build's coder; the others bring their own.
  std::vector<std::unique_ptr<BlockCoder>> coders(static_cast<size_t>(threads->Threads()));
  for (size_t w = 1; w < coders.size(); ++w) coders[w] = std::make_unique<BlockCoder>();
  // Records packed ahead of the one being written: enough per worker that the workers claim
  // runs of records and rarely wait for each other, few enough to take under 1 MiB a worker.
  const size_t window = 128 * coders.size();
  struct Slot {
    PackedGeometryRecord record;
    // What is written: the packed record, or a record the cache holds.
    std::span<const uint8_t> bytes;
    bool known = false;  // read from the cache when written
  };
  std::vector<Slot> slots(window);
  RecordCache* const cache = cache_;
  if (cache != nullptr) record_keys_.assign(geometries.Count(), RecordKey{});
  std::optional<RecordCache::Reader> reader;
  if (cache != nullptr) reader.emplace(*cache);
  const bool written = threads->Ordered(
      geometries.Count(), window,
      [&](size_t index, int worker) {
        if (job.StopRequested()) return;
        BlockCoder& coder = worker == 0 ? coder_ : *coders[static_cast<size_t>(worker)];
        Slot& slot = slots[index % window];
        slot.bytes = {};
        slot.known = false;
        if (cache == nullptr) {
          PackGeometryRecord(geometries.At(index), coder, slot.record);
          slot.bytes = std::span<const uint8_t>(slot.record.bytes.data(), slot.record.size);
          return;
        }
        RecordKey& key = record_keys_[index];
        if (index < known_.size() && known_[index].Found()) {
          key = known_[index].key;
          slot.known = true;
          return;
        }
        // Packing is a function of the unpacked bytes alone: a record packed before is
        // copied.
        UnpackedGeometryRecord raw;
        SerializeGeometry(geometries.At(index), raw);
        key = HashRecordBytes(raw);
        slot.bytes = cache->Find(key);
        if (slot.bytes.empty()) {
          PackSerializedGeometry(raw, coder, slot.record);
          slot.bytes = std::span<const uint8_t>(slot.record.bytes.data(), slot.record.size);
        }
      },
      [&](size_t index) {
        if (job.StopRequested()) return false;
        const Slot& slot = slots[index % window];
        // Known records are read here, in file order, through the reader's window.
        const std::span<const uint8_t> bytes =
            slot.known ? reader->Read(known_[index]) : slot.bytes;
        if (slot.known && bytes.empty()) {
          // Checked before the build began: only a failing disk gets here.
          reporter_.ReportErrorF("could not read the cache in %s", cache->Directory().c_str());
          failed_ = true;
          return false;
        }
        if (!Bytes(bytes.data(), bytes.size())) return false;
        if (cache != nullptr) cache->Keep(record_keys_[index], bytes);
        job.Advance();
        return true;
      });
  return written;
}

bool TrnWriter::WriteNodeRecords(TerrainNode& root, const JobControl& job) {
  return WriteNode(root, job);
}

bool TrnWriter::WriteNode(TerrainNode& node, const JobControl& job) {
  if (job.StopRequested()) return false;
  job.Advance();
  const bool has_pixels = node.TexturePixels != nullptr;
  const uint32_t pixel_bytes = has_pixels ? node.TextureParam : 0;

  std::array<uint8_t, kNodeRecordBytes> fixed;
  uint8_t* p = fixed.data();
  p = StoreF32(p, node.Base);
  p = StoreF32(p, node.VerticalMultiplier);
  p = StoreI32(p, node.MinElevation);
  p = StoreI32(p, node.MaxElevation);
  p = StoreI32(p, node.DeltaMax);
  p = StoreI32(p, node.Level);
  p = StoreI32(p, node.CellShift);
  p = StoreI32(p, node.OriginX);
  p = StoreI32(p, node.OriginY);
  p = StoreI32(p, node.ChildIndex);
  const int64_t geometry =
      node.GeometryIndex < 0 ? -int64_t{node.GeometryIndex} : int64_t{node.GeometryIndex};
  p = StoreU32(p, static_cast<uint32_t>(geometry - 1));
  p = StoreI32(p, node.TextureMapId);
  p = StoreU32(p, node.TextureParam);
  p = StoreI32(p, node.TextureFormat);

  if (failed_) return false;
  const uint64_t table_position = out_->Position() + fixed.size() + pixel_bytes;
  if (node.IsLeaf()) {
    node.ChildTableOffset = 0;
  } else {
    // Offsets are 32 bits wide: a file that grows past them cannot be written.
    if (table_position > UINT32_MAX) return Fail();
    node.ChildTableOffset = static_cast<uint32_t>(table_position);
  }
  StoreU32(p, node.ChildTableOffset);
  if (!Bytes(fixed.data(), fixed.size())) return false;
  if (has_pixels && !Bytes(node.TexturePixels.get(), pixel_bytes)) return false;
  if (node.IsLeaf()) return true;

  std::array<uint32_t, kChildTableBytes / 4> table{};
  if (!WriteWords(table)) return false;
  for (int k = 0; k < 256; ++k) {
    TerrainNode* child = node.Child(k);
    if (child == nullptr) continue;
    const uint64_t position = out_->Position();
    if (position > UINT32_MAX) return Fail();
    table[k] = static_cast<uint32_t>(position);
    if (!WriteNode(*child, job)) return false;
  }
  const uint64_t end = out_->Position();
  return Seek(node.ChildTableOffset) && WriteWords(table) && Seek(end);
}

}  // namespace dunecast
