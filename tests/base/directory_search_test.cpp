/*
 * Tests the file-name helpers for directory search. WildcardMatch matches '*' and '?' with ASCII
 * case folding. FileNameLess orders names case-folded first, then by exact bytes.
 * PatternDirectoryPart splits a pattern at its last separator. FindMatchingFiles lists the regular
 * files in that directory which match the rest of the pattern, in FileNameLess order.
 */
#include "base/directory_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::TempDir;

TEST(DirectorySearchTest, WildcardsMatchWithoutRegardToAsciiCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // '*' matches any run, even an empty one, and '?' matches exactly one character. "a*b*c" fails
  // against "aXbYcZ" because the name must end in 'c'. The last case uses two bytes above 0x7F
  // that differ only in the ASCII case bit, so they are not folded.
  const Case cases[] = {
      {"*.tga", "rock.TGA", true},
      {"*.TGA", "rock.tga", true},
      {"*.tga", "rock.tga.bak", false},
      {"*.tga", ".tga", true},
      {"r?ck.tga", "ROCK.tga", true},
      {"r?ck.tga", "rck.tga", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"**x", "x", true},
      {"grass??.tga", "grass01.tga", true},
      {"grass??.tga", "grass1.tga", false},
      {"\xC4*", "\xE4x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DirectorySearchTest, NamesSortFoldedThenByExactBytes) {
  std::vector<std::string> names = {"b.tga", "a1.tga", "B.tga", "a.tga", "_x.tga", "A.tga"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  // '_' is 0x5F, below the lower-case letters, so folding is to lower case. Folding to upper case
  // would put "_x.tga" after the 'A' names. The tie between "A.tga" and "a.tga" falls to the exact
  // bytes, where 0x41 < 0x61, and '.' (0x2E) sorts before '1' (0x31).
  const std::vector<std::string> expected = {"_x.tga", "A.tga", "a.tga",
                                             "a1.tga", "B.tga", "b.tga"};
  EXPECT_EQ(names, expected);
}

TEST(DirectorySearchTest, DirectoryPartEndsAtTheLastSeparatorOfEitherKind) {
  // Either '/' or '\\' ends the directory part, and the separator stays in the result. A pattern
  // with no separator gives an empty part.
  EXPECT_EQ(PatternDirectoryPart("maps/samples\\*.tga"), "maps/samples\\");
  EXPECT_EQ(PatternDirectoryPart("maps\\samples/*.tga"), "maps\\samples/");
  EXPECT_EQ(PatternDirectoryPart("*.tga"), "");
}

TEST(DirectorySearchTest, FindsMatchingFilesInNameOrder) {
  TempDir dir;
  dir.Write("samples/b.TGA", "");
  dir.Write("samples/A.tga", "");
  dir.Write("samples/a.tga", "");
  dir.Write("samples/notes.txt", "");
  dir.Write("samples/folder.tga/inside.tga", "");  // a directory that matches is skipped
  dir.Write("top.tga", "");
  const std::string base = dir.path() + "/";
  const std::vector<std::string> expected = {"A.tga", "a.tga", "b.TGA"};

  // Results are bare names, not paths. A backslash pattern finds the same directory as a slash
  // pattern.
  EXPECT_EQ(FindMatchingFiles("samples\\*.tga", base), expected);
  EXPECT_EQ(FindMatchingFiles("samples/*.TGA", base), expected);
  // A pattern with an absolute directory part ignores the base argument.
  EXPECT_EQ(FindMatchingFiles(dir.path() + "/samples/*.tga", "/elsewhere/"), expected);
  EXPECT_EQ(FindMatchingFiles("*.tga", base), std::vector<std::string>{"top.tga"});
  // A pattern without wildcards still matches case-insensitively, so both case spellings come
  // back.
  EXPECT_EQ(FindMatchingFiles("samples\\a.tga", base),
            (std::vector<std::string>{"A.tga", "a.tga"}));
  // A directory that does not exist gives an empty list, not an error.
  EXPECT_TRUE(FindMatchingFiles("missing\\*.tga", base).empty());
  EXPECT_TRUE(FindMatchingFiles("samples\\*.bmp", base).empty());
}

}  // namespace
}  // namespace dunecast
