/*
 * Checks the palette block that TrnWriter writes for a ColorMap. The block is a 12-byte header of
 * first index, color count and pack flag, followed by three tables of 768, 32768 and 65536 bytes.
 * The tables are either raw, or each compressed by a BlockCoder with its length in front. A
 * failing write at any point ends the block with a single report and no further writes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/trn_writer.h"
#include "support/capture_status.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

// Writes the palette block of |map| to |out|; the reports are kept in |status|.
bool WritePalette(ColorMap& map, OutputStream& out, bool pack,
                  testing::CaptureStatus* status = nullptr) {
  // When the caller passes no |status|, the reports go to a local sink that is thrown away.
  testing::CaptureStatus ignored;
  Reporter reporter(status != nullptr ? status : &ignored);
  BlockCoder coder;
  TrnWriter writer(reporter, coder, "p.trn", out);
  return writer.WritePaletteBlock(map, pack);
}

// 256 colors of 3 bytes make 768, and the two lookup tables have 2^15 and 2^16 one-byte entries.
constexpr size_t kBlockSizes[3] = {768, 32768, 65536};

using testing::U32At;

ColorMapPtr SampleMap() {
  ColorMapPtr map(new ColorMap);
  map->FirstIndex = 10;
  map->ColorCount = 3;
  // Only the first two channels of the colors at indexes 10 to 12 are set; the comparisons still
  // cover all 768 color bytes.
  for (int i = 10; i < 13; ++i) map->Colors[i][0] = map->Colors[i][1] = static_cast<uint8_t>(i * 7);
  for (int i = 0; i < 32768; ++i) map->Lookup555[i] = static_cast<uint8_t>(10 + i % 3);
  // The multiplicative hash spreads the Lookup565 values over 0 to 255, unlike the repeating 10,
  // 11, 12 pattern of Lookup555.
  for (int i = 0; i < 65536; ++i) map->Lookup565[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return map;
}

const uint8_t* BlockBytes(const ColorMap& map, int block) {
  return block == 0 ? &map.Colors[0][0] : block == 1 ? map.Lookup555 : map.Lookup565;
}

TEST(PaletteBlockTest, RawBlocksFollowTheHeader) {
  ColorMapPtr map = SampleMap();
  MemoryOutput out;
  ASSERT_TRUE(WritePalette(*map, out, false));
  const std::vector<uint8_t>& bytes = out.Bytes();
  ASSERT_EQ(bytes.size(), 12u + 768 + 32768 + 65536);
  EXPECT_EQ(U32At(bytes, 0), 10u);
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_EQ(U32At(bytes, 8), 0u);
  size_t offset = 12;
  for (int block = 0; block < 3; ++block) {
    EXPECT_EQ(std::memcmp(bytes.data() + offset, BlockBytes(*map, block), kBlockSizes[block]), 0);
    offset += kBlockSizes[block];
  }
}

TEST(PaletteBlockTest, PackedBlocksCarryTheirLengths) {
  ColorMapPtr map = SampleMap();
  const int32_t tracked = map->TrackedSize();
  MemoryOutput out;
  ASSERT_TRUE(WritePalette(*map, out, true));
  EXPECT_EQ(map->TrackedSize(), tracked) << "the work buffer is given back";

  const std::vector<uint8_t>& bytes = out.Bytes();
  EXPECT_EQ(U32At(bytes, 0), 10u);
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_EQ(U32At(bytes, 8), 1u);
  size_t offset = 12;
  BlockCoder reference;
  std::vector<uint8_t> expected(65536);
  for (int block = 0; block < 3; ++block) {
    const size_t n =
        reference.CompressBlock(BlockBytes(*map, block), expected.data(), kBlockSizes[block]);
    // Each packed table is a 4-byte length n followed by exactly the n bytes that a fresh
    // BlockCoder produces for it.
    ASSERT_EQ(U32At(bytes, offset), n) << block;
    ASSERT_LE(n, kBlockSizes[block]);
    EXPECT_EQ(std::memcmp(bytes.data() + offset + 4, expected.data(), n), 0) << block;
    offset += 4 + n;
  }
  EXPECT_EQ(offset, bytes.size());
}

// Fails the write with the given number (1 for the first), and every write after it.
class FailingOutput final : public OutputStream {
 public:
  // Counts every Write call; once the count reaches |failing_write| the failure sticks, and the
  // position moves only on successful writes. With 2, the first write succeeds and every later one
  // fails.
  explicit FailingOutput(int failing_write) : failing_write_(failing_write) {}
  bool Write(const void*, size_t size) override {
    if (++writes_ >= failing_write_) failed_ = true;
    if (!failed_) position_ += size;
    return !failed_;
  }
  uint64_t Position() const override { return position_; }
  bool Seek(uint64_t position) override {
    position_ = position;
    return !failed_;
  }
  bool Failed() const override { return failed_; }
  int writes() const { return writes_; }

 private:
  int failing_write_;
  int writes_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
};

TEST(PaletteBlockTest, EveryFailedWriteEndsTheBlock) {
  ColorMapPtr map = SampleMap();
  for (const bool pack : {false, true}) {
    // 1 << 30 is never reached, so this run only counts the writes of a complete block.
    FailingOutput counter(1 << 30);
    ASSERT_TRUE(WritePalette(*map, counter, pack));
    const int total = counter.writes();
    for (int failing = 1; failing <= total; ++failing) {
      FailingOutput out(failing);
      testing::CaptureStatus status;
      EXPECT_FALSE(WritePalette(*map, out, pack, &status))
          << "pack " << pack << " write " << failing;
      // The count equals |failing|, so the writer made no Write call after the one that failed.
      EXPECT_EQ(out.writes(), failing) << "nothing is written after the failure";
      EXPECT_EQ(status.errors(), std::vector<std::string>{"could not write p.trn"});
    }
  }
  // After all the runs, the map's tracked size is only the ColorMap itself.
  EXPECT_EQ(map->TrackedSize(), static_cast<int32_t>(sizeof(ColorMap)));
}

}  // namespace
}  // namespace dunecast
