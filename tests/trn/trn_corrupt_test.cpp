// Corrupt and hostile files: every one gives a clear error that names a position, and none
// crashes, hangs or makes the reader allocate what the file merely claims.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "inspect/trn_check.h"
#include "inspect/trn_report.h"
#include "support/packed_stream.h"
#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::GetU32;
using testing::MakeTestTerrain;
using testing::PutU32;
using testing::SetU32;
using testing::TestTrn;
using testing::WriteTestTrn;

// Fails the test unless reading |bytes| is refused with a message that contains |expected| and
// also the word "position", so every error case checks both its own text and that it names a place
// in the file; |name| labels each failure.
void ExpectError(const std::vector<uint8_t>& bytes, const std::string& expected,
                 const std::string& name) {
  const Result<TrnFile> result = ReadTrnBytes(bytes);
  ASSERT_FALSE(result.ok()) << name;
  EXPECT_NE(result.message().find(expected), std::string::npos) << name << ": " << result.message();
  EXPECT_NE(result.message().find("position"), std::string::npos)
      << name << ": " << result.message();
}

// Position of the record of node |index| (depth first) in a file written from |trn|.
uint64_t NodePosition(const std::vector<uint8_t>& bytes, size_t index) {
  // Reads the intact file to find where the reader placed the node; a failed read gives 0, which
  // makes any position built from it meaningless, so callers need a file that reads.
  const Result<TrnFile> read = ReadTrnBytes(bytes);
  return read.ok() ? read->nodes.at(index).position : 0;
}

// Every proper prefix of two intact files, one paged with a palette and one bordered TRACK file,
// must fail with a message that names a position.
TEST(TrnCorruptTest, TruncatedAnywhere) {
  TestTrn paged = testing::MakePaletteTerrain(testing::Hills);
  TestTrn track = MakeTestTerrain(32, 16, testing::Hills);
  track.terrain_type = kTerrainTrack;
  track.texture_block.clear();
  // A bordered map: 2 tiles of 30 pixels written 64 a side, its companion 32 a side.
  for (uint32_t word : {1u, 0u, 62u, 62u, 3u}) PutU32(track.texture_block, word);
  // Appends pixel bytes for a 64-a-side map and its 32-a-side companion at two bytes per pixel
  // (format word 3 gives bytes_per_pixel 2 in the reader tests), all set to 9.
  track.texture_block.resize(track.texture_block.size() + (64 * 64 + 32 * 32) * 2, 9);
  for (const TestTrn* trn : {&paged, &track}) {
    const std::vector<uint8_t> whole = WriteTestTrn(*trn);
    ASSERT_TRUE(ReadTrnBytes(whole).ok());
    // Cuts at every length below 600 bytes, where the header, tables and first records lie, then
    // every 37 bytes to keep the run short; the full length itself is never tried, since it reads.
    for (size_t size = 0; size < whole.size(); size += size < 600 ? 1 : 37) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
      const Result<TrnFile> result = ReadTrnBytes(cut);
      ASSERT_FALSE(result.ok()) << size;
      ASSERT_NE(result.message().find("position"), std::string::npos)
          << size << ": " << result.message();
    }
  }
}

// Random bytes of sizes from empty to past 65536 must all be refused with some message; these are
// not required to name a position.
TEST(TrnCorruptTest, Garbage) {
  std::mt19937 random(11);
  for (size_t size : {0, 3, 12, 100, 5000, 70000}) {
    for (bool magic : {false, true}) {
      std::vector<uint8_t> bytes(size);
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
      // For inputs of 12 bytes or more, one of each pair gets the magic "TRN" and a zero, plus a
      // palette flag of 0 or 1 at position 8, so the reader passes its first checks and meets
      // garbage deeper in.
      if (magic && size >= 12) {
        bytes[0] = 'T';
        bytes[1] = 'R';
        bytes[2] = 'N';
        bytes[3] = 0;
        SetU32(bytes, 8, static_cast<uint32_t>(random() % 2));
      }
      const Result<TrnFile> result = ReadTrnBytes(bytes);
      ASSERT_FALSE(result.ok()) << size;
      EXPECT_FALSE(result.message().empty());
    }
  }
  // A file whose first four bytes are not the magic must be refused, with those bytes shown in hex
  // at position 0.
  ExpectError({'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0},
              "not a terrain file: the bytes at "
              "position 0 are 50 4b 03 04",
              "wrong magic");
}

// Each case damages one field or pointer of an intact file, or writes a file with one bad texture
// word, and names a substring the reader's message must contain.
TEST(TrnCorruptTest, BrokenFieldsAndPointers) {
  const TestTrn paged = MakeTestTerrain(32, 16, testing::Hills);
  const std::vector<uint8_t> sound = WriteTestTrn(paged);
  const uint64_t root = NodePosition(sound, 0);
  // The cases treat |table| as the first child slot and table + 4 as the second; the two-slots
  // case copies the first into the second.
  const uint64_t table = root + 60;
  const TestTrn deep = MakeTestTerrain(272, 16, testing::Hills);
  const std::vector<uint8_t> deep_sound = WriteTestTrn(deep);
  // Node 1 of the 272-unit terrain has a child table of its own; one case writes its slot 5, at
  // level1 + 60 + 20, with the node's own position.
  const uint64_t level1 = NodePosition(deep_sound, 1);
  const uint64_t geometry = 36;  // first record of |paged|: 12 + 12 + 3 x 4

  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    std::string expected;
  };
  // edit captures |base| by value and applies |f| to a fresh copy on each call, so cases never see
  // each other's damage; model changes the TestTrn instead and writes it, for damage the writer
  // has to lay out.
  auto edit = [](const std::vector<uint8_t>& base, std::function<void(std::vector<uint8_t>&)> f) {
    return [base, f] {
      std::vector<uint8_t> bytes = base;
      f(bytes);
      return bytes;
    };
  };
  auto model = [](const TestTrn& base, std::function<void(TestTrn&)> f) {
    return [base, f] {
      TestTrn trn = base;
      f(trn);
      return WriteTestTrn(trn);
    };
  };
  // Builds a 16 by 16 TRACK terrain whose texture block is |words| followed by |pixels| zero
  // bytes.
  auto track = [](std::initializer_list<uint32_t> words, size_t pixels) {
    TestTrn trn = MakeTestTerrain(16, 16, testing::Hills);
    trn.terrain_type = kTerrainTrack;
    trn.texture_block.clear();
    for (uint32_t word : words) PutU32(trn.texture_block, word);
    trn.texture_block.resize(trn.texture_block.size() + pixels);
    return trn;
  };
  // Reuses track's words with no pixel bytes and switches the type to tiled.
  auto tiled = [&track](std::initializer_list<uint32_t> words) {
    TestTrn trn = track(words, 0);
    trn.terrain_type = kTerrainTiled;
    return trn;
  };
  // Maps of no pixels take no bytes of the file, yet each costs a record and a report entry:
  // a count as large as the file's size once made a 10 MB file claim gigabytes.
  TestTrn empty_maps = MakeTestTerrain(256, 256, testing::Hills);
  empty_maps.terrain_type = kTerrainTrack;
  empty_maps.texture_block.clear();
  for (uint32_t word : {65536u, 0u, 0u, 0u, 3u}) PutU32(empty_maps.texture_block, word);
  const std::vector<uint8_t> empty_maps_sound = WriteTestTrn(empty_maps);
  ASSERT_TRUE(ReadTrnBytes(empty_maps_sound).ok());
  ASSERT_GT(empty_maps_sound.size(), 65536u);
  // The five words, count 65536, national 0, sizes 0 by 0 and format 3, are 20 bytes with no
  // pixels after them and end where the root starts, so the count word lies 20 bytes before the
  // root.
  const uint64_t map_count = NodePosition(empty_maps_sound, 0) - 20;

  // Fixed positions: word 8 is the palette flag, 12 the terrain type, 20 the geometry count;
  // |geometry| is the stored length and geometry + 4 the unpacked length, whose expected 512 the
  // message quotes for position 36.
  const Case cases[] = {
      {"child table entry outside the file",
       edit(sound, [table](auto& b) { SetU32(b, table + 4, static_cast<uint32_t>(b.size())); }),
       "points to position"},
      {"child table entry far outside the file",
       edit(sound, [table](auto& b) { SetU32(b, table, 0xFFFFFFF0u); }), "outside the file"},
      {"child table entry back to the root",
       edit(sound, [table, root](auto& b) { SetU32(b, table + 4, static_cast<uint32_t>(root)); }),
       "already part of the tree (a loop)"},
      {"child table entry into its own table",
       edit(sound, [table](auto& b) { SetU32(b, table + 4, static_cast<uint32_t>(table + 8)); }),
       "points back to position"},
      {"two slots name one child",
       edit(sound, [table](auto& b) { SetU32(b, table + 4, GetU32(b, table)); }),
       "already part of the tree"},
      {"a node whose table names itself",
       edit(deep_sound,
            [level1](auto& b) { SetU32(b, level1 + 60 + 4 * 5, static_cast<uint32_t>(level1)); }),
       "already part of the tree (a loop)"},
      {"leaf turned into a node with a table",
       edit(sound, [](auto& b) { SetU32(b, b.size() - 4, 1); }), "child table at position"},
      {"pixels past the end", edit(sound, [](auto& b) { SetU32(b, b.size() - 12, 0x7FFFFFF0u); }),
       "pixel bytes at position"},
      {"bytes after the last record", edit(sound, [](auto& b) { b.push_back(0); }),
       "but the file goes on to"},
      {"geometry count absurd", edit(sound, [](auto& b) { SetU32(b, 20, 0xFFFFFFFFu); }),
       "GeometryCount 4294967295 at position 20 cannot be"},
      {"unpacked length", edit(sound, [geometry](auto& b) { SetU32(b, geometry + 4, 513); }),
       "DeltaIndex section at position 36: unpacked length 513, expected 512"},
      {"stored length beyond the section",
       edit(sound, [geometry](auto& b) { SetU32(b, geometry, 600); }),
       "stored length 600 is greater than its unpacked length 512"},
      {"palette flag", edit(sound, [](auto& b) { SetU32(b, 8, 5); }),
       "palette flag 5 at position 8 is neither 0 nor 1"},
      {"terrain type", edit(sound, [](auto& b) { SetU32(b, 12, 9); }), "TerrainType 9"},
      {"TRACK format word", model(track({1, 0, 2, 2, 9}, 16), [](TestTrn&) {}),
       "TextureFormat word 9 at position"},
      {"TRACK count absurd", model(track({0x7FFFFFFF, 0, 8, 8, 3}, 0), [](TestTrn&) {}),
       "do not fit in the file"},
      {"TRACK maps of no pixels as many as the file has bytes",
       edit(empty_maps_sound,
            [map_count](auto& b) { SetU32(b, map_count, static_cast<uint32_t>(b.size())); }),
       "do not fit in the file"},
      {"tiles of no pixels as many as the file has bytes",
       edit(empty_maps_sound,
            [map_count](auto& b) {
              // The type word at 12 turned to tiled makes the same count word a tile count;
              // rounding it down to a multiple of 16 gets it past the tile-count check, so the
              // size check is what fails.
              SetU32(b, 12, kTerrainTiled);
              SetU32(b, map_count, static_cast<uint32_t>(b.size() / 16 * 16));
            }),
       "do not fit in the file"},
      {"TRACK sizes absurd", model(track({2, 0, 0xFFFFFFFF, 0xFFFFFFFF, 3}, 0), [](TestTrn&) {}),
       "no pixel length its layout allows"},
      {"tile count absurd", model(tiled({0xFFFFFFF0u, 0, 4, 4, 3}), [](TestTrn&) {}),
       "do not fit in the file"},
      {"tile count of zero-sized tiles", model(tiled({0xFFFFFFF0u, 0, 0, 0, 3}), [](TestTrn&) {}),
       "do not fit in the file"},
      {"tile count off sixteen", model(tiled({17, 0, 4, 4, 3}), [](TestTrn&) {}),
       "tile count 17 at position"},
      {"NATIONAL word", model(tiled({16, 2, 4, 4, 3}), [](TestTrn&) {}),
       "NATIONAL word 2 at position"},
      {"NATIONAL absurd sizes", model(tiled({16, 1, 0xFFFFFFFF, 0xFFFFFFFF, 3}), [](TestTrn&) {}),
       "no pixel length its layout allows"},
  };
  for (const Case& c : cases) {
    ExpectError(c.make(), c.expected, c.name);
  }
}

// Replaces the first geometry's DeltaIndex section with chosen packed streams and damages palette
// tables, expecting messages that name the section and the stream's position.
TEST(TrnCorruptTest, BrokenPackedStreams) {
  TestTrn trn = MakeTestTerrain(16, 16, testing::Hills);
  // With sections unpacked, the DeltaIndex section is two length words and 512 raw bytes, so
  // with_index_stream can cut it out by plain offsets.
  trn.pack_sections = false;
  const std::vector<uint8_t> raw = WriteTestTrn(trn);
  const size_t geometry = 28;  // 12 + 12 + one offset

  // A DeltaIndex section whose stream decodes 768 zeros into its 512 bytes.
  std::vector<uint8_t> zeros768 = testing::ReferencePack(std::vector<uint8_t>(768, 0));
  // Copies the bytes before the record, writes |stored| and 512 as length words, puts |stream| in
  // place of the raw bytes and appends the file from past the old section; the stream thus starts
  // at 28 + 8 = 36, the position the first message names.
  auto with_index_stream = [&](const std::vector<uint8_t>& stream, uint32_t stored) {
    std::vector<uint8_t> bytes(raw.begin(), raw.begin() + geometry);
    PutU32(bytes, stored);
    PutU32(bytes, 512);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    bytes.insert(bytes.end(), raw.begin() + geometry + 8 + 512, raw.end());
    return bytes;
  };
  ExpectError(with_index_stream(zeros768, 49),
              "geometry 0 (record at position 28), DeltaIndex section: packed stream at position "
              "36: decodes past its block of 512 bytes",
              "decodes past");
  // A stream stored at its true length that decodes to 500 bytes, 12 short of the 512-byte block.
  std::vector<uint8_t> short_stream = testing::ReferencePack(std::vector<uint8_t>(500, 0));
  ExpectError(with_index_stream(short_stream, static_cast<uint32_t>(short_stream.size())),
              "decodes to 500 bytes", "decodes short");
  std::vector<uint8_t> padded = zeros768;
  padded.push_back(0);
  // The stored length word is fixed at 60 regardless of the stream's own length; only the
  // section's name is required in the message.
  ExpectError(with_index_stream(testing::ReferencePack(std::vector<uint8_t>(512, 1)), 60),
              "DeltaIndex section", "length word differs");

  // Palette tables: Packed not 0 or 1, a table stored longer than itself, a broken stream.
  TestTrn palette = testing::MakePaletteTerrain(testing::Hills);
  std::vector<uint8_t> bytes = WriteTestTrn(palette);
  // The palette block starts at 12 and its Packed word lies at 20; 7 is neither allowed value.
  SetU32(bytes, 20, 7);
  ExpectError(bytes, "Packed word 7 at position 20 is neither 0 nor 1", "packed word");
  // A length word of 769 with 769 bytes after it claims more stored bytes than the 768-byte colour
  // table holds.
  std::vector<uint8_t> long_table;
  PutU32(long_table, 769);
  long_table.resize(long_table.size() + 769);
  palette.palette->stored_colors = long_table;
  ExpectError(WriteTestTrn(palette), "stored in 769 bytes, more than its 768 bytes", "long table");
  // Flipping one bit of byte 6 breaks the stream; stored as a length word at 24 then the stream,
  // it starts at 28, after the palette words at 12, 16 and 20.
  std::vector<uint8_t> broken = testing::ReferencePack(std::vector<uint8_t>(768, 3));
  broken[6] ^= 0x40;
  std::vector<uint8_t> stored;
  PutU32(stored, static_cast<uint32_t>(broken.size()));
  stored.insert(stored.end(), broken.begin(), broken.end());
  palette.palette->stored_colors = stored;
  ExpectError(WriteTestTrn(palette), "palette block, colour table: packed stream at position 28",
              "broken colour stream");
}

TEST(TrnCorruptTest, RandomDamageNeverCrashes) {
  // Files of each layout, damaged at random: each read either fails with a message or gives
  // a file that the checker and the reports can take.
  TestTrn paged = MakeTestTerrain(32, 16, testing::Hills);
  // Gives node 2 eight pixel bytes so the paged file carries leaf pixels too.
  paged.nodes[2].pixels.assign(8, 1);
  TestTrn national = MakeTestTerrain(16, 16, testing::Hills);
  national.terrain_type = kTerrainTiled;
  national.texture_block.clear();
  // Builds a national tiled block as NationalBorderedWholeMapThenTiles lays it out: five words,
  // whole-map and companion pixel bytes, three words for the tiles, then sixteen tiles each with
  // its companion bytes.
  for (uint32_t word : {16u, 1u, 8u, 8u, 4u}) PutU32(national.texture_block, word);
  national.texture_block.resize(national.texture_block.size() + 8 * 8 + 4 * 8);
  for (uint32_t word : {4u, 4u, 4u}) PutU32(national.texture_block, word);
  national.texture_block.resize(national.texture_block.size() + 16 * (16 + 4));
  const std::vector<uint8_t> files[] = {WriteTestTrn(paged),
                                        WriteTestTrn(testing::MakePaletteTerrain(testing::Hills)),
                                        WriteTestTrn(national)};
  std::mt19937 random(5);
  // Words written over aligned fields: small counts, the edges of a byte, and the signed and
  // unsigned 32-bit limits.
  const uint32_t nasty[] = {0, 1, 16, 255, 256, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (const std::vector<uint8_t>& sound : files) {
    ASSERT_TRUE(ReadTrnBytes(sound).ok());
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = sound;
      const int damage = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < damage; ++d) {
        // Drawing below size - 4 keeps a four-byte write inside the file; masking to a multiple of
        // 4 lines it up with the file's words.
        const size_t at = random() % (bytes.size() - 4);
        if (random() % 2 == 0) {
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else {
          SetU32(bytes, at & ~size_t{3}, nasty[random() % std::size(nasty)]);
        }
      }
      const Result<TrnFile> result = ReadTrnBytes(bytes);
      if (!result.ok()) {
        ASSERT_FALSE(result.message().empty());
        continue;
      }
      // When damage still reads, the checker, the JSON report with its violations and the summary
      // must all accept whatever the reader produced.
      const std::vector<TrnViolation> violations = CheckTrnFile(*result);
      TrnJsonOptions options;
      options.violations = &violations;
      const Result<std::string> json = FormatTrnJson(*result, "x", options);
      EXPECT_TRUE(json.ok() && !json->empty());
      EXPECT_FALSE(FormatTrnSummary(*result, "x").empty());
    }
  }
}

}  // namespace
}  // namespace dunecast
