#include "base/mapped_file.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

TEST(MappedFileTest, GivesTheFileOrReadFileBytesMessage) {
  testing::TempDir dir;
  const std::vector<uint8_t> content = {1, 2, 3, 250};
  const std::string path = dir.WriteBytes("four", content);
  const std::string empty = dir.WriteBytes("empty", {});

  Result<FileBytes> mapped = MapFileBytes(path);
  ASSERT_TRUE(mapped.ok()) << mapped.message();
  const FileBytes copy = *mapped;
  mapped = MapFileBytes(empty);  // the first mapping lives on in the copy
  EXPECT_EQ(std::vector<uint8_t>(copy.bytes.begin(), copy.bytes.end()), content);
  ASSERT_TRUE(mapped.ok());
  EXPECT_TRUE(mapped->bytes.empty());

  for (const std::string& unreadable : {dir.path(), dir.File("missing")}) {
    const Result<FileBytes> failed = MapFileBytes(unreadable);
    ASSERT_FALSE(failed.ok()) << unreadable;
    EXPECT_EQ(failed.message(), ReadFileBytes(unreadable).message());
  }
}

}  // namespace
}  // namespace dunecast
