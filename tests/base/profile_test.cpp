/*
 * Tests Profile, an INI-style reader. Parse builds one from text and Load from a file; a missing
 * file gives an empty profile, so every lookup returns its default. GetString and GetInt match
 * section and key names without regard to case. ReadProfileFloat applies its own rules to real
 * values. WriteProfileString rewrites one key in a file in place, adding the key, the section or
 * the file when absent.
 */
#include "base/profile.h"

#include <gtest/gtest.h>

#include <clocale>

#include "support/test_support.h"

namespace dunecast {
namespace {

TEST(ProfileTest, MatchesNamesWithoutCaseAndTrimsBlanks) {
  // The text opens with a UTF-8 byte order mark and ends lines with CR LF. Quotes around Name are
  // removed while the blank inside them stays. A line with no equals sign is skipped.
  const Profile profile = Profile::Parse(
      "\xEF\xBB\xBF; comment line\r\n"
      "# another comment\r\n"
      "  [ ElevationData ]  \r\n"
      "  terrainTYPE   =   Paged  \r\n"
      "Name = \"a name with blanks \"\r\n"
      "TerrainType=TRACK\r\n"
      "Empty=\r\n"
      "not a key line\r\n");
  EXPECT_EQ(profile.GetString("elevationdata", "TerrainType", "x"), "Paged");  // first wins
  EXPECT_EQ(profile.GetString("ELEVATIONDATA", "name", "x"), "a name with blanks ");
  EXPECT_EQ(profile.GetString("ElevationData", "Empty", "x"), "");
  EXPECT_EQ(profile.GetString("ElevationData", "Missing", "dflt"), "dflt");
  EXPECT_EQ(profile.GetString("Other", "TerrainType", "dflt"), "dflt");
}

TEST(ProfileTest, KeysBeforeAnySectionAndCommentsAreIgnored) {
  // Key=1 comes before any section, and the ; and # lines are comments, so Key=4 is the only value
  // found under S.
  const Profile profile = Profile::Parse("Key=1\n[S]\n;Key=2\n#Key=3\nKey=4\n");
  EXPECT_EQ(profile.GetInt("S", "Key", -1), 4);
}

TEST(ProfileTest, ValuesAreReadWhole) {
  const std::string long_value(1000, 'x');
  // A 1000-character value must come back whole, not truncated.
  const Profile profile = Profile::Parse("[S]\nPath=" + long_value + "\n");
  EXPECT_EQ(profile.GetString("S", "Path", ""), long_value);
}

// GetInt reads a leading integer and drops trailing text and fractions, so "3.9" gives 3. Text
// without digits gives 0, not the default. Leading zeros are not octal, and values beyond int32
// clamp to its limits.
TEST(ProfileTest, WholeNumbers) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"3.9", 3},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
      {"0016", 16},
  };
  for (const Case& c : cases) {
    const Profile profile = Profile::Parse(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(profile.GetInt("S", "K", -1), c.expected) << c.text;
  }
  // Only a missing key yields the default -1.
  EXPECT_EQ(Profile::Parse("[S]\n").GetInt("S", "K", -1), -1);
}

TEST(ProfileTest, MissingFileGivesDefaults) {
  const Profile profile = Profile::Load("/nonexistent/dir/file.ter");
  EXPECT_EQ(profile.GetString("ElevationData", "TextureFormat", "none"), "none");
  EXPECT_EQ(profile.GetInt("ElevationData", "TotalTextureMapFiles", -1), -1);
}

// A value of zero counts as absent and gives the default, as do NONE in either case, non-numeric
// text and a missing key. Otherwise the leading real is read, past leading blanks and before
// trailing units such as "ft".
TEST(ProfileTest, RealNumbersKeepTheirQuirks) {
  const Profile profile = Profile::Parse(
      "[S]\nZero=0\nNone=NONE\nLowerNone=none\nText=abc\nHalf=0.5\nExp=2.5e2\n"
      "Trailing=1.25ft\nNegative=-3\nBlank=  7\n");
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Zero", 1.0), 1.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "None", 2.0), 2.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "LowerNone", 2.0), 2.0);  // no number: default
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Text", 3.0), 3.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Missing", -1.0), -1.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Half", 1.0), 0.5);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Exp", 1.0), 250.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Trailing", 1.0), 1.25);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Negative", 1.0), -3.0);
  EXPECT_EQ(ReadProfileFloat(profile, "S", "Blank", 1.0), 7.0);
}

TEST(ProfileTest, RealNumbersIgnoreTheLocale) {
  // German formatting uses a comma as its decimal separator, so a locale-bound parser would stop
  // at the dot. Getting 1.5 shows the parse ignores LC_NUMERIC. Without that locale, setlocale
  // returns null and the check runs in the current one.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const Profile profile = Profile::Parse("[S]\nK=1.5\n");
  EXPECT_EQ(ReadProfileFloat(profile, "S", "K", 0.0), 1.5);
  // Numeric formatting is put back to C only when the German locale was actually set.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(ProfileTest, WriteKeepsTheRestOfTheFile) {
  testing::TempDir dir;
  const std::string path =
      dir.Write("dunecast.ini", "; settings\n[Other]\nA=1\n[defaults]\nterfilename=old\nB=2\n");
  // The section and the key are found without regard to case. The key line is rewritten in place
  // with the caller's spelling, and every other line keeps its bytes and order.
  ASSERT_TRUE(WriteProfileString(path, "Defaults", "TerFileName", "/maps/a b.ter"));
  EXPECT_EQ(testing::ReadText(path),
            "; settings\n[Other]\nA=1\n[defaults]\nTerFileName=/maps/a b.ter\nB=2\n");
  ASSERT_TRUE(WriteProfileString(path, "Defaults", "Second", "x"));
  // A key new to an existing section and a section new to the file are both added. Reading the
  // file back still finds the earlier values.
  ASSERT_TRUE(WriteProfileString(path, "New", "K", "v"));
  const Profile profile = Profile::Load(path);
  EXPECT_EQ(profile.GetString("Defaults", "TerFileName", ""), "/maps/a b.ter");
  EXPECT_EQ(profile.GetString("Defaults", "Second", ""), "x");
  EXPECT_EQ(profile.GetString("Defaults", "B", ""), "2");
  EXPECT_EQ(profile.GetString("New", "K", ""), "v");
  EXPECT_EQ(profile.GetString("Other", "A", ""), "1");
  // Only the profile remains in the directory, so no temporary or backup file is left beside it.
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"dunecast.ini"});
}

TEST(ProfileTest, WriteCreatesTheFile) {
  testing::TempDir dir;
  const std::string path = dir.File("new.ini");
  ASSERT_TRUE(WriteProfileString(path, "Defaults", "TerFileName", "x.ter"));
  // A new file holds exactly the section header and the key line.
  EXPECT_EQ(testing::ReadText(path), "[Defaults]\nTerFileName=x.ter\n");
  // The write reports false when the directory is missing, rather than creating it.
  EXPECT_FALSE(WriteProfileString(dir.File("missing/dir/new.ini"), "Defaults", "K", "v"));
}

}  // namespace
}  // namespace dunecast
