#include "base/paths.h"

#include <gtest/gtest.h>

namespace dunecast {
namespace {

TEST(PathsTest, LogAndTrnPaths) {
  struct Case {
    const char* ter;
    const char* log;
    const char* trn;
  } cases[] = {
      {"/maps/a.ter", "/maps/dunecast.log", "/maps/a.trn"},
      {"D:\\maps\\a.ter", "D:\\maps\\dunecast.log", "D:\\maps\\a.trn"},
      {"maps.old/terrain", "maps.old/dunecast.log", "maps.old/terrain.trn"},
      {"D:\\maps.old\\terrain", "D:\\maps.old\\dunecast.log", "D:\\maps.old\\terrain.trn"},
      {"a.ter", "dunecast.log", "a.trn"},
      {"dir/a.b.ter", "dir/dunecast.log", "dir/a.b.trn"},
      {"dir\\sub/a.ter", "dir\\sub/dunecast.log", "dir\\sub/a.trn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogPathFor(c.ter), c.log) << c.ter;
    EXPECT_EQ(TrnPathFor(c.ter), c.trn) << c.ter;
  }
}

TEST(PathsTest, CompanionNamesReplaceTheFileExtensionOnly) {
  EXPECT_EQ(ReplaceFileExtension("maps/rock.tga", "a.tga"), "maps/rocka.tga");
  EXPECT_EQ(ReplaceFileExtension("maps.old/rock", "a.tga"), "maps.old/rocka.tga");
}

TEST(PathsTest, RelativePathsResolveAgainstTheTerDirectory) {
  EXPECT_EQ(ResolveAgainst("/work/maps/", "grids\\hill.asc"), "/work/maps/grids/hill.asc");
  EXPECT_EQ(ResolveAgainst("/work/maps/", "/abs/hill.asc"), "/abs/hill.asc");
  EXPECT_EQ(ResolveAgainst("", "grids\\hill.asc"), "grids/hill.asc");
  EXPECT_EQ(ResolveAgainst("maps\\", "hill.asc"), "maps/hill.asc");
}

}  // namespace
}  // namespace dunecast
