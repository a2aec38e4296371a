/*
 * Checks that mapping a file gives the same bytes a read would, and that an empty file maps to no
 * bytes. Copying a MappedBytes keeps its mapping readable after the source Result is reassigned. A
 * directory or a missing file fails with the same message ReadFileBytes gives. Released pages of a
 * mapping read back unchanged.
 */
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

  Result<MappedBytes> mapped = MapFileBytes(path);
  ASSERT_TRUE(mapped.ok()) << mapped.message();
  const MappedBytes copy = *mapped;
  mapped = MapFileBytes(empty);  // the first mapping lives on in the copy
  // The copy is read only after `mapped` has been reassigned, so its bytes must not depend on the
  // original Result.
  EXPECT_EQ(std::vector<uint8_t>(copy.bytes.begin(), copy.bytes.end()), content);
  ASSERT_TRUE(mapped.ok());
  EXPECT_TRUE(mapped->bytes.empty());

  // Both a directory and a missing file must fail, each with exactly ReadFileBytes's wording.
  for (const std::string& unreadable : {dir.path(), dir.File("missing")}) {
    const Result<MappedBytes> failed = MapFileBytes(unreadable);
    ASSERT_FALSE(failed.ok()) << unreadable;
    EXPECT_EQ(failed.message(), ReadFileBytes(unreadable).message());
  }
}

TEST(MappedFileTest, ReleasedPagesReadTheSameAgain) {
  testing::TempDir dir;
  // 5 * 4096 + 100 bytes covers five whole 4096-byte pages and part of a sixth. The i / 4096 term
  // makes each page's pattern differ, so a page read back from the wrong place would not match.
  std::vector<uint8_t> content(5 * 4096 + 100);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  const Result<MappedBytes> mapped = MapFileBytes(dir.WriteBytes("pages", content));
  ASSERT_TRUE(mapped.ok());
  ASSERT_TRUE(mapped->mapped);
  EXPECT_EQ(mapped->bytes[9000], content[9000]);  // resident before it is let go
  // First a range starting 100 bytes into a page, then the whole span; afterwards the content must
  // still equal the file.
  ReleaseMappedPages(mapped->bytes.subspan(100, 4 * 4096));
  ReleaseMappedPages(mapped->bytes);
  EXPECT_EQ(std::vector<uint8_t>(mapped->bytes.begin(), mapped->bytes.end()), content);
}

}  // namespace
}  // namespace dunecast
