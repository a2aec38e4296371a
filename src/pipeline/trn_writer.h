#pragma once
// The one writer of a .trn file. It owns the output stream and writes the blocks in file
// order, one method each: header, palette block, terrain words with the geometry records,
// texture block, node records. The layout is the reader's (TrnFile) in reverse.
//
// The first failed write is reported once, "could not write <path>", and every method
// returns false from then on; callers only pass the failure on. The output is an OutputFile:
// a temporary file beside the target that Commit() renames into place (through a symbolic
// link to the file it names, as every output).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/job_control.h"
#include "base/reporter.h"
#include "base/thread_pool.h"
#include "coder/block_coder.h"
#include "image/color_map.h"
#include "pipeline/record_cache.h"
#include "terrain/geometry_list.h"
#include "terrain/terrain_node.h"
#include "texture/texture_block_output.h"

namespace dunecast {

class TrnWriter final : private TextureBlockOutput {
 public:
  // Writes to a temporary file beside |trn_path| once Create() has made it.
  TrnWriter(Reporter& reporter, BlockCoder& coder, std::string trn_path);
  // Writes to |out| (tests); messages name |trn_path|.
  TrnWriter(Reporter& reporter, BlockCoder& coder, std::string trn_path, OutputStream& out);
  ~TrnWriter() override;
  TrnWriter(const TrnWriter&) = delete;
  TrnWriter& operator=(const TrnWriter&) = delete;

  // Makes the temporary file. False after "could not create <path>" has been reported.
  [[nodiscard]] bool Create();

  // Magic, version and the palette flag (1 when a palette block follows).
  [[nodiscard]] bool WriteHeader(bool has_palette);
  // First index, colour count, the packed flag and the three tables. With |pack| each table
  // is packed by the block coder when a work buffer can be had (tracked on |map| while it
  // lives); without one, or without |pack|, the tables are raw.
  [[nodiscard]] bool WritePaletteBlock(ColorMap& map, bool pack = true);
  // TerrainType, UnitSize, GeometryCount, the offsets table and every geometry record in list
  // order, each of its three sections packed when that makes it shorter. Records are packed on
  // the pool's threads (null: on the calling thread) a bounded window ahead of the one being
  // written, and written in their order by the calling thread. Advances the job once per
  // record; false, with nothing reported, when the job is asked to stop.
  [[nodiscard]] bool WriteTerrainWords(int32_t terrain_type, float unit_size_in_feet,
                                       const GeometryList& geometries, const JobControl& job = {},
                                       ThreadPool* pool = nullptr);
  // Geometry records packed by an earlier build are taken from |cache| (null: every record is
  // packed), and every record written is kept in it.
  void UseRecordCache(RecordCache* cache) { cache_ = cache; }
  // With a cache: by geometry number, where it holds records found and checked already (none
  // where the record is to be made). Those are copied without their geometry being read, which
  // may be blank.
  void UseKnownRecords(std::vector<RecordCache::Location> records) { known_ = std::move(records); }
  // With a cache, after WriteTerrainWords: the key of every geometry record written.
  const std::vector<RecordKey>& RecordKeys() const { return record_keys_; }
  // Where the texture stage writes the texture block.
  TextureBlockOutput& TextureBlock() { return *this; }
  // The node records of the whole tree, depth first, each node's child table written before
  // its subtree and filled in afterwards; sets every node's ChildTableOffset. A position that
  // no longer fits the file's 32-bit offsets fails like a write. Advances the job once per
  // node; false, with nothing reported, when the job is asked to stop.
  [[nodiscard]] bool WriteNodeRecords(TerrainNode& root, const JobControl& job = {});

  // Puts the finished file in place of the target. False after the failure has been reported.
  [[nodiscard]] bool Commit();
  // Leaves the target as it was.
  void Discard();
  bool Failed() const { return failed_; }

 private:
  bool WriteWords(std::span<const uint32_t> words) override;
  bool WritePixels(const uint8_t* pixels, size_t size) override;

  // Every write goes through these.
  bool Bytes(const void* data, size_t size);
  bool Words(std::initializer_list<uint32_t> words);
  bool Seek(uint64_t position);
  // Reports the first failure; false.
  bool Fail();

  bool WriteGeometryRecords(const GeometryList& geometries, const JobControl& job,
                            ThreadPool* pool);
  bool WriteNode(TerrainNode& node, const JobControl& job);

  Reporter& reporter_;
  BlockCoder& coder_;
  const std::string trn_path_;
  std::unique_ptr<OutputFile> file_;
  OutputStream* out_ = nullptr;
  bool failed_ = false;
  RecordCache* cache_ = nullptr;
  std::vector<RecordCache::Location> known_;
  std::vector<RecordKey> record_keys_;
};

}  // namespace dunecast
