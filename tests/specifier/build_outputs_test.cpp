/*
 * Checks that LogPathFor and TrnPathFor put dunecast.log and the .trn beside the specifier. The
 * directory is kept up to its last / or \\. The .trn replaces a final extension, or is appended
 * when the name has none, even when a directory name holds a dot.
 */
#include "specifier/build_outputs.h"

#include <gtest/gtest.h>

namespace dunecast {
namespace {

TEST(BuildOutputs, LogAndTrnLieBesideTheSpecifier) {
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

}  // namespace
}  // namespace dunecast
