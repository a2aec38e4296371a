/*
 * Checks ReplaceFileExtension, which changes only the last name's extension, and ResolveAgainst.
 * ResolveAgainst joins relative paths onto a base, turns backslashes into slashes and leaves
 * absolute paths alone.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace dunecast {
namespace {

TEST(PathsTest, CompanionNamesReplaceTheFileExtensionOnly) {
  EXPECT_EQ(ReplaceFileExtension("maps/rock.tga", "a.tga"), "maps/rocka.tga");
  // The dot belongs to a directory name, so the suffix is simply appended.
  EXPECT_EQ(ReplaceFileExtension("maps.old/rock", "a.tga"), "maps.old/rocka.tga");
}

TEST(PathsTest, RelativePathsResolveAgainstTheTerDirectory) {
  EXPECT_EQ(ResolveAgainst("/work/maps/", "grids\\hill.asc"), "/work/maps/grids/hill.asc");
  EXPECT_EQ(ResolveAgainst("/work/maps/", "/abs/hill.asc"), "/abs/hill.asc");
  // An empty base leaves the relative path with only its separators changed.
  EXPECT_EQ(ResolveAgainst("", "grids\\hill.asc"), "grids/hill.asc");
  EXPECT_EQ(ResolveAgainst("maps\\", "hill.asc"), "maps/hill.asc");
}

}  // namespace
}  // namespace dunecast
