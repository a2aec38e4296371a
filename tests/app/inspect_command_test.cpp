/*
 * Tests of `dunecast inspect`, each running the real command line through RunDunecast on a terrain
 * that the fixture's Write serialises into a fresh temporary directory. Together they cover the
 * plain summary, the JSON document with and without `--check` and `--full`, paths that are not
 * UTF-8, and violation reports with their exit statuses. They also check that a corrupt geometry
 * gives the same error with and without `--check`, and that usage errors exit with status 2 while
 * unreadable files exit with status 1.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "support/dunecast_process.h"
#include "support/packed_stream.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::RunDunecast;
using testing::TempDir;

class InspectCommandTest : public ::testing::Test {
 protected:
  // Serialises the terrain with WriteTestTrn into the test's directory and returns the full path;
  // without a name, every call writes over the same "t.trn".
  std::string Write(const testing::TestTrn& trn, const std::string& name = "t.trn") {
    return dir_.WriteBytes(name, testing::WriteTestTrn(trn));
  }
  // gtest builds a new fixture for each test, so every test starts with an empty directory.
  TempDir dir_;
};

TEST_F(InspectCommandTest, SummaryNamesTheFiguresOfTheTerrain) {
  testing::TestTrn trn = testing::MakeTestTerrain(272, 16, testing::Hills);
  // Gives exactly one node 32 pixel bytes, which the summary must report as "pixels in 1 nodes (32
  // bytes)".
  trn.nodes[2].pixels = std::vector<uint8_t>(32, 1);
  const std::string path = Write(trn);
  const auto result = RunDunecast({"inspect", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Each line is searched for as a substring, so their order in the output is not checked;
  // "packing: " checks only that the line exists, not what follows it.
  const std::string expected[] = {
      "terrain type: PAGED (0)\n",
      "texture format: 565 (3)\n",
      "unit size: 0.0390625 feet\n",
      "target size: 272 x 16 grid cells\n",
      "levels: 3\n",
      "nodes: 20 (3 with children, 17 leaves, 0 without geometry)\n",
      "geometries: 20 (0 nodes share one)\n",
      Format("elevation range: %d to %d\n", trn.nodes[0].min_elevation, trn.nodes[0].max_elevation),
      Format("delta maximum: %d\n", trn.nodes[0].delta_max),
      "texture block: words 0 and 0; pixels in 1 nodes (32 bytes)\n",
      "palette: none\n",
      "packing: ",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  }
}

TEST_F(InspectCommandTest, JsonHasEveryFieldAndDigests) {
  testing::TestTrn trn = testing::MakePaletteTerrain(testing::Hills);
  const std::string path = Write(trn);
  // `--check` adds the "violations" member; the `--full` run below leaves it out and shows that it
  // is absent.
  const auto result = RunDunecast({"inspect", "--json", "--check", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // parse throws on output that is not valid JSON, which fails the test.
  const nlohmann::json json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["file"], path);
  EXPECT_EQ(json["header"],
            nlohmann::json({{"magic", "54524e00"}, {"version", 2}, {"palette_flag", 1}}));
  EXPECT_EQ(json["palette"]["first_index"], 10);
  EXPECT_EQ(json["palette"]["color_count"], 5);
  EXPECT_EQ(json["palette"]["lookup565"]["length"], 65536);
  EXPECT_EQ(json["terrain"]["geometry_offsets"].size(), trn.geometries.size());
  EXPECT_EQ(json["terrain"]["unit_size"], 0.0390625);
  EXPECT_EQ(json["geometries"][0]["vertex_grid"]["length"], 4624);
  EXPECT_EQ(json["geometries"][0]["vertex_grid"]["sha256"].get<std::string>().size(), 64u);
  // The last node is a leaf, so its child table is JSON null rather than an empty value.
  EXPECT_TRUE(json["nodes"].back()["child_table"].is_null());
  EXPECT_EQ(json["nodes"][0]["texture_format"], 4);
  EXPECT_EQ(json["violations"], nlohmann::json::array());
  // Members keep the order of the file.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(result.out);
  std::vector<std::string> keys;
  for (auto member = ordered.begin(); member != ordered.end(); ++member) {
    keys.push_back(member.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "size", "summary", "header", "palette",
                                            "terrain", "geometries", "texture", "node_start",
                                            "nodes", "violations"}));

  const auto full = RunDunecast({"inspect", "--json", "--full", path});
  const nlohmann::json full_json = nlohmann::json::parse(full.out);
  EXPECT_EQ(full_json["geometries"][0]["vertices"].size(), 289u);
  EXPECT_EQ(full_json["geometries"][0]["vertices"][0].size(), 6u);
  EXPECT_FALSE(full_json.contains("violations"));
}

// A path is bytes: those that are not UTF-8 become U+FFFD, and the output still parses.
TEST_F(InspectCommandTest, JsonOfAPathThatIsNotUtf8Parses) {
  const std::string path =
      Write(testing::MakeTestTerrain(16, 16, testing::Hills), "t\xFF\xC3(.trn");
  const auto result = RunDunecast({"inspect", "--json", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const nlohmann::json json = nlohmann::json::parse(result.out);
  // Each invalid sequence becomes one EF BF BD triple: \xFF on its own, and \xC3 because the '('
  // after it is not a continuation byte, which gives two replacements before "(.trn".
  EXPECT_EQ(json["file"], dir_.File("t\xEF\xBF\xBD\xEF\xBF\xBD(.trn"));
}

TEST_F(InspectCommandTest, CheckPrintsEachViolationAndFails) {
  testing::TestTrn trn = testing::MakeTestTerrain(32, 16, testing::Hills);
  const std::string sound = Write(trn, "sound.trn");
  auto result = RunDunecast({"inspect", "--check", sound});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, sound + ": no violations\n");

  // Two independent faults, so the report must hold two violation lines and then the count line.
  trn.version = 7;
  trn.nodes[1].cell_shift = 13;
  const std::string broken = Write(trn, "broken.trn");
  result = RunDunecast({"inspect", "--check", broken});
  EXPECT_EQ(result.exit_status, 1);
  // The single-thread run must print byte for byte what the default run printed, so checking in
  // parallel must not change the order of the violations.
  const auto one_thread = RunDunecast({"inspect", "--check", "--jobs", "1", broken});
  EXPECT_EQ(one_thread.exit_status, 1);
  EXPECT_EQ(one_thread.out, result.out);
  const auto lines = testing::SplitLines(result.out);
  ASSERT_EQ(lines.size(), 3u) << result.out;
  // The version is reported at position 4, the first byte after the four-byte magic.
  EXPECT_EQ(lines[0], broken + ": position 4: header: version 7, expected 2");
  EXPECT_NE(lines[1].find("Level 0 with CellShift 13"), std::string::npos);
  EXPECT_EQ(lines[2], broken + ": 2 violations");
}

// The check decodes geometries only after the rest of the file has been read: a corrupt
// geometry must still be the error, as a plain read reports it, also when a later part of the
// file is broken too.
TEST_F(InspectCommandTest, CheckReportsACorruptGeometryAsTheReadDoes) {
  testing::TestTrn trn = testing::MakeTestTerrain(16, 16, testing::Hills);
  // Unpacked sections keep their byte offsets fixed, which lets the splice below cut at a known
  // position.
  trn.pack_sections = false;
  const std::vector<uint8_t> raw = testing::WriteTestTrn(trn);
  const size_t index_section = 28;  // the only geometry's DeltaIndex
  // The stream unpacks to 768 bytes, but the section header written below claims 512.
  const std::vector<uint8_t> stream = testing::ReferencePack(std::vector<uint8_t>(768, 0));
  std::vector<uint8_t> bytes(raw.begin(), raw.begin() + index_section);
  // A section header is the packed length followed by the unpacked length; the stream itself
  // therefore starts at 28 + 8 = 36, the position the error names.
  testing::PutU32(bytes, static_cast<uint32_t>(stream.size()));
  testing::PutU32(bytes, 512);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  // Skips the original 8-byte header and its 512 raw bytes, so the rest of the file follows the
  // new section unchanged.
  bytes.insert(bytes.end(), raw.begin() + index_section + 8 + 512, raw.end());
  const std::string corrupt = dir_.WriteBytes("corrupt.trn", bytes);
  // Dropping the last byte truncates a later part as well, yet the geometry error must still be
  // the one reported.
  bytes.pop_back();
  const std::string also_cut = dir_.WriteBytes("cut.trn", bytes);

  for (const std::string& path : {corrupt, also_cut}) {
    const auto read = RunDunecast({"inspect", path});
    const auto checked = RunDunecast({"inspect", "--check", path});
    EXPECT_EQ(checked.exit_status, 1) << path;
    // A failed read prints nothing on stdout, and its stderr must equal that of the plain read.
    EXPECT_EQ(checked.out, "") << path;
    EXPECT_NE(read.err.find("DeltaIndex section: packed stream at position 36"), std::string::npos)
        << read.err;
    EXPECT_EQ(checked.err, read.err) << path;
  }
}

TEST_F(InspectCommandTest, UsageAndUnreadableFiles) {
  EXPECT_EQ(RunDunecast({"inspect", "--help"}).exit_status, 0);
  // Usage errors exit with 2: no file, an unknown option, `--full` without `--json`, `--jobs`
  // without `--check`, and zero jobs.
  EXPECT_EQ(RunDunecast({"inspect"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"inspect", "--bogus", "x.trn"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"inspect", "--full", "x.trn"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"inspect", "--ter"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"inspect", "--jobs", "2", "x.trn"}).exit_status, 2);  // without --check
  EXPECT_EQ(RunDunecast({"inspect", "--check", "--jobs", "0", "x.trn"}).exit_status, 2);
  const auto missing = RunDunecast({"inspect", dir_.File("missing.trn")});
  // A missing or malformed file is a runtime failure with status 1, not a usage error.
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  const std::string garbage = dir_.Write("garbage.trn", "this is no terrain at all");
  const auto bad = RunDunecast({"inspect", "--check", garbage});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_NE(bad.err.find("not a terrain file"), std::string::npos) << bad.err;
  EXPECT_NE(RunDunecast({"--help"}).out.find("inspect"), std::string::npos);
}

}  // namespace
}  // namespace dunecast
