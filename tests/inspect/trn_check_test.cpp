/*
 * Tests CheckTrnFile, which lists the invariants of a read TRN file that do not hold. Test
 * terrains are built, edited, written and read back, and their violations are joined into text.
 * Sound terrains must give empty text. Each single edit must give text containing a given
 * fragment. A file read without decoded geometries and checked on a thread pool must report
 * exactly what a fully read file does, in a fixed order. A geometry that fails to decode must fail
 * the check with the reader's own message.
 */
#include "inspect/trn_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/packed_stream.h"
#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::MakeTestTerrain;
using testing::PutU32;
using testing::TestTrn;
using testing::WriteTestTrn;

std::vector<TrnViolation> Check(const TestTrn& trn) {
  Result<TrnFile> read = ReadTrnBytes(WriteTestTrn(trn));
  EXPECT_TRUE(read.ok()) << read.message();
  // A read failure becomes one violation at position 0, so the expected-fragment comparison shows
  // the reader's message instead of reading a failed Result.
  if (!read.ok()) return {{0, "unreadable: " + read.message()}};
  return CheckTrnFile(*read);
}

std::string Joined(const std::vector<TrnViolation>& violations) {
  std::string text;
  // Each violation ends its own line, so an empty string means no violations.
  for (const TrnViolation& v : violations) text += FormatViolation(v) + "\n";
  return text;
}

TestTrn Paged() {
  TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
  // Node 1 gets its own 8 x 8 pixels of 2 bytes each, all 7.
  trn.nodes[1].pixels = std::vector<uint8_t>(2 * 8 * 8, 7);
  return trn;
}

TestTrn Track() {
  TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
  trn.terrain_type = kTerrainTrack;
  trn.texture_block.clear();
  // The first word is the number of map ids and the fifth, at byte 16, is the format word. The
  // cases below edit both.
  for (uint32_t word : {2u, 0u, 2u, 2u, 3u}) PutU32(trn.texture_block, word);
  trn.texture_block.resize(trn.texture_block.size() + 4 * 2 * 2 * 2, 5);
  trn.nodes[2].texture_map_id = 1;
  // Node 2 gets map 1 and transform code 7, the highest one accepted.
  trn.nodes[2].texture_param = 7;
  return trn;
}

// Two leaves share one geometry: its codes come from the last of them, slot 1.
TestTrn Shared() {
  TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
  // Dropping the last geometry and pointing node 2 at geometry 1 makes nodes 1 and 2 share it.
  trn.geometries.pop_back();
  trn.nodes[2].geometry = 1;
  // Corners that make the two diagonals disagree about the centre.
  auto& vertices = trn.geometries[1].vertices;
  // Vertices 0 and 288 are opposite corners of the 289-vertex grid.
  vertices[0].elevation = vertices[288].elevation = 9000;
  // FinishTestTerrain is called after the edits so the terrain's ranges and codes reflect them.
  testing::FinishTestTerrain(trn);
  return trn;
}

TEST(TrnCheckTest, SoundFilesHaveNoViolations) {
  TestTrn tall = MakeTestTerrain(272, 16, testing::Hills);  // a Level 1 node with one leaf
  TestTrn scaled = MakeTestTerrain(16, 16, testing::Hills);
  scaled.nodes[0].base = 1000.5f;
  scaled.nodes[0].vertical_multiplier = -2.25f;
  testing::FinishTestTerrain(scaled);
  // The leaf that scales the shared geometry by a negative multiplier is not the one whose
  // codes it keeps: its range turns round, its codes do not.
  TestTrn shared_scaled = Shared();
  shared_scaled.nodes[1].base = 300.25f;
  shared_scaled.nodes[1].vertical_multiplier = -3.5f;
  testing::FinishTestTerrain(shared_scaled);
  // A single default node makes a root leaf with no geometry.
  TestTrn empty;
  empty.nodes.emplace_back();
  const std::pair<const char*, TestTrn> cases[] = {
      {"paged", Paged()},
      {"track", Track()},
      {"palette", testing::MakePaletteTerrain(testing::Hills)},
      {"level 2", tall},
      {"shared geometry", Shared()},
      {"scaled", scaled},
      {"shared geometry scaled upside down", shared_scaled},
      {"leaf without geometry", empty},
  };
  for (const auto& [name, trn] : cases) {
    EXPECT_EQ(Joined(Check(trn)), "") << name;
  }
  // This confirms that the tall terrain's root really is Level 2, so the "level 2" case covers
  // what its name says.
  ASSERT_EQ(tall.nodes[0].level, 2);
}

TEST(TrnCheckTest, EachBrokenInvariantIsReported) {
  struct Case {
    const char* name;
    std::function<TestTrn()> make;
    std::string expected;
  };
  // Each call of the returned factory builds a fresh Paged terrain and applies the edit, so no
  // case sees another case's changes.
  auto paged_with = [](std::function<void(TestTrn&)> change) {
    return [change] {
      TestTrn trn = Paged();
      change(trn);
      return trn;
    };
  };
  // Each case expects a fragment rather than the whole report, so other violations caused by the
  // same edit do not break it.
  const Case cases[] = {
      {"version", paged_with([](TestTrn& t) { t.version = 3; }),
       "position 4: header: version 3, expected 2"},
      {"palette flag without format 8",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         t.nodes[0].texture_format = 3;
         return t;
       },
       "position 8: header: palette flag 1, but the nodes' TextureFormat 3 has no palette"},
      {"geometry offsets", paged_with([](TestTrn& t) {
         t.geometry_offsets = std::vector<uint32_t>{36, 5760, 36};
       }),
       "GeometryOffsets entry 2 is 36, expected 11484"},
      {"delta order unsorted", paged_with([](TestTrn& t) {
         auto& order = t.geometries[1].delta_order;
         // Swapping entries 0 and 288 keeps them a permutation but breaks their order.
         std::swap(order[0], order[288]);
       }),
       "geometry 1: DeltaOrder entry 1"},
      {"delta order repeats", paged_with([](TestTrn& t) { t.geometries[0].delta_order[5] = 0; }),
       "geometry 0: DeltaOrder entries 0 to 288 are no permutation"},
      {"delta order end", paged_with([](TestTrn& t) { t.geometries[2].delta_order[289] = 5; }),
       "geometry 2: DeltaOrder entry 289 is 5, expected 0"},
      {"delta index", paged_with([](TestTrn& t) { ++t.geometries[0].delta_index[255]; }),
       "geometry 0: DeltaIndex entry 255"},
      {"reserved byte", paged_with([](TestTrn& t) { t.geometries[0].vertices[9].reserved = 1; }),
       "geometry 0: 1 vertices have a Reserved byte other than 0"},
      {"leaf of level 1", paged_with([](TestTrn& t) {
         t.nodes[2].level = 1;
         t.nodes[2].cell_shift = 12;
       }),
       "Level 1 without a child table"},
      {"cell shift", paged_with([](TestTrn& t) { t.nodes[1].cell_shift = 9; }),
       "Level 0 with CellShift 9"},
      {"absurd levels", paged_with([](TestTrn& t) {
         // Extreme levels must still produce a readable CellShift message.
         t.nodes[0].level = INT_MIN;
         t.nodes[1].level = INT_MAX;
       }),
       "Level 2147483647 with CellShift 8, expected 8 + 4 x Level"},
      {"origin", paged_with([](TestTrn& t) { t.nodes[2].origin_x = 17; }),
       "origin (17, 0), expected (16, 0) for slot 1"},
      {"child index", paged_with([](TestTrn& t) { t.nodes[2].child_index = 5; }),
       "ChildIndex 5, but it lies in slot 1"},
      {"root child index", paged_with([](TestTrn& t) { t.nodes[0].child_index = 3; }),
       "root node: ChildIndex 3, expected 0"},
      {"child table position", paged_with([](TestTrn& t) { t.gap_before_node = 2; }),
       "child table entry 1 of the node at position"},
      {"geometry number", paged_with([](TestTrn& t) { t.nodes[2].geometry = 5; }),
       "GeometryNumber 5, but the file has 3 geometries"},
      {"unused geometry", paged_with([](TestTrn& t) { t.nodes[2].geometry = -1; }),
       "geometry 2: no node uses it"},
      {"min elevation", paged_with([](TestTrn& t) { --t.nodes[1].min_elevation; }), "MinElevation"},
      {"max elevation of the root", paged_with([](TestTrn& t) { ++t.nodes[0].max_elevation; }),
       "MaxElevation"},
      {"delta max", paged_with([](TestTrn& t) { t.nodes[2].delta_max += 1; }), "DeltaMax"},
      {"delta code", paged_with([](TestTrn& t) { t.geometries[1].vertices[20].code ^= 1; }),
       "geometry 1: vertex (3, 1) has DeltaCode"},
      {"shared geometry with the first user's codes",
       [] {
         TestTrn t = Shared();
         // Detaching node 2 before FinishTestTerrain makes node 1 the only user, so the codes
         // follow node 1. Node 2 is then reattached and given node 1's ranges, so only the codes
         // disagree.
         t.nodes[2].geometry = -1;
         testing::FinishTestTerrain(t);  // codes from slot 0
         t.nodes[2].geometry = 1;
         testing::TestNode& leaf = t.nodes[2];
         leaf.min_elevation = t.nodes[1].min_elevation;
         leaf.max_elevation = t.nodes[1].max_elevation;
         leaf.delta_max = t.nodes[1].delta_max;
         return t;
       },
       "with the diagonal of ChildIndex 1"},
      {"node texture format", paged_with([](TestTrn& t) { t.nodes[1].texture_format = 2; }),
       "TextureFormat 2, the root has 3"},
      {"unknown texture format", paged_with([](TestTrn& t) {
         for (auto& node : t.nodes) node.texture_format = 9;
       }),
       "root node: TextureFormat 9 is no format code (1 to 5)"},
      {"pixels of half a pixel", paged_with([](TestTrn& t) { t.nodes[1].pixels.resize(5); }),
       "5 pixel bytes are no whole number of 2-byte pixels"},
      {"texture id in PAGED", paged_with([](TestTrn& t) { t.nodes[2].texture_map_id = 0; }),
       "TextureMapId 0 in a PAGED terrain"},
      {"PAGED words", paged_with([](TestTrn& t) { t.texture_block[0] = 1; }),
       "PAGED words are 1 and 0"},
      {"texture id beyond the maps",
       [] {
         TestTrn t = Track();
         t.nodes[1].texture_map_id = 2;
         return t;
       },
       "TextureMapId 2, the texture block has 2 ids"},
      {"transform code",
       [] {
         TestTrn t = Track();
         t.nodes[2].texture_param = 8;
         return t;
       },
       "Transform code 8 outside 0 to 7"},
      {"texture format word",
       [] {
         TestTrn t = Track();
         // 555 has as many bytes per pixel as 565, so the sizes still fit and only the format word
         // disagrees.
         t.texture_block[16] = 2;  // 555: as many bytes per pixel as 565
         return t;
       },
       "TextureFormat word 2, but the nodes have 3"},
      {"palette order",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         // Swapping bytes 33 to 35 with 36 to 38 exchanges palette entries 11 and 12.
         std::swap_ranges(t.palette->colors.begin() + 33, t.palette->colors.begin() + 36,
                          t.palette->colors.begin() + 36);
         return t;
       },
       "palette: entry 12 (luminance 18.970) is darker than entry 11"},
      {"lookup table",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         // Flipping the low bit changes the palette index that this lookup entry names.
         t.palette->lookup555[0x1234] ^= 1;
         return t;
       },
       "555 lookup entry 0x1234 names palette index"},
      {"key colour lookup",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         t.palette->lookup565[0xF81F] = 10;
         return t;
       },
       "565 lookup entry 0xf81f names palette index 10, the nearest colour is index 14"},
      {"colour outside the entries in use",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         // Byte 3 is the red component of entry 1.
         t.palette->colors[3] = 1;
         return t;
       },
       "palette: entry 1 (1, 0, 0) lies outside the entries in use (10 to 14)"},
      {"black quantised colour",
       [] {
         TestTrn t = testing::MakePaletteTerrain(testing::Hills);
         // Bytes 30 to 32 are entry 10, the first of the entries in use.
         t.palette->colors[30] = t.palette->colors[31] = t.palette->colors[32] = 0;
         return t;
       },
       "entry 10 (0, 0, 0) is no quantised colour"},
  };
  for (const Case& c : cases) {
    const std::string text = Joined(Check(c.make()));
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << ":\n" << text;
  }
}

// A file read without its geometries is checked one geometry at a time on several threads:
// the report must not depend on that, and must keep its order (each geometry's own faults in
// geometry order, then textures, tree and ranges, then delta codes in geometry order).
TEST(TrnCheckTest, CheckingOnThreadsWithoutKeptGeometriesReportsTheSame) {
  // The faults spread over all three geometries, one node range and two delta codes, so ordering
  // across sections can be checked.
  TestTrn trn = Paged();
  trn.geometries[2].vertices[9].reserved = 1;
  trn.geometries[0].delta_order[289] = 5;
  trn.geometries[2].vertices[40].code ^= 1;
  trn.geometries[1].vertices[20].code ^= 1;
  --trn.nodes[1].min_elevation;
  const std::vector<uint8_t> bytes = WriteTestTrn(trn);
  Result<TrnFile> kept = ReadTrnBytes(bytes);
  // With decode_geometries off the checker must decode each geometry itself, here on the pool.
  Result<TrnFile> located = ReadTrnBytes(bytes, {.decode_geometries = false});
  ASSERT_TRUE(kept.ok() && located.ok());
  EXPECT_TRUE(located->geometries.empty());
  ThreadPool pool(3);
  const Result<std::vector<TrnViolation>> threaded = CheckTrnFile(*located, &pool);
  ASSERT_TRUE(threaded.ok()) << threaded.message();
  const std::string text = Joined(CheckTrnFile(*kept));
  EXPECT_EQ(Joined(*threaded), text);

  size_t at = 0;
  for (const char* expected : {"geometry 0: DeltaOrder entry 289", "geometry 1: DeltaIndex",
                               "geometry 2: 1 vertices have a Reserved", "geometry 2: DeltaIndex",
                               "MinElevation", "geometry 1: vertex", "geometry 2: vertex"}) {
    // Each search starts where the previous fragment was found, so the fragments must appear in
    // this order.
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " after " << at << " in\n" << text;
    at = found;
  }
}

TEST(TrnCheckTest, AGeometryThatDoesNotDecodeFailsWithTheReadersMessage) {
  TestTrn trn = MakeTestTerrain(16, 16, testing::Hills);
  // Sections are written unpacked, so the DeltaIndex section is a plain 8-byte header followed by
  // 512 bytes at offset 28.
  trn.pack_sections = false;
  const std::vector<uint8_t> raw = WriteTestTrn(trn);
  const size_t index_section = 28;  // the only geometry's DeltaIndex
  // A stream that decodes 768 bytes into the section's 512.
  const std::vector<uint8_t> stream = testing::ReferencePack(std::vector<uint8_t>(768, 0));
  // This splices a packed section into the file in place of the original: the prefix, a header
  // with the stream's length and 512, the stream, then the rest after the original section.
  std::vector<uint8_t> bytes(raw.begin(), raw.begin() + index_section);
  PutU32(bytes, static_cast<uint32_t>(stream.size()));
  PutU32(bytes, 512);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  bytes.insert(bytes.end(), raw.begin() + index_section + 8 + 512, raw.end());

  const Result<TrnFile> full = ReadTrnBytes(bytes);
  // The full read fails on the oversized stream. The located read skips decoding and succeeds,
  // which leaves the failure for the threaded check to meet.
  ASSERT_FALSE(full.ok());
  const Result<TrnFile> located = ReadTrnBytes(bytes, {.decode_geometries = false});
  ASSERT_TRUE(located.ok()) << located.message();
  ThreadPool pool(2);
  const Result<std::vector<TrnViolation>> checked = CheckTrnFile(*located, &pool);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.message(), full.message());
}

}  // namespace
}  // namespace dunecast
