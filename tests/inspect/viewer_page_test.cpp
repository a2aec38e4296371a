#include "inspect/viewer_page.h"

#include <gtest/gtest.h>

#include "inspect/viewer_assets.h"

namespace dunecast {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ViewerPageTest, EverythingIsInlineAndNoTitleCanBreakThePage) {
  const uint8_t glb[] = {1, 2, 3, 250};
  const Result<std::string> made = MakeViewerPage(glb, {"<b>x</script><!--", "dunecast 9"});
  ASSERT_TRUE(made.ok());
  const std::string& page = *made;
  EXPECT_EQ(Count(page, "%%"), 0u);
  EXPECT_NE(page.find("<title>&lt;b&gt;x&lt;/script&gt;&lt;!-- (3D view)</title>"),
            std::string::npos);
  EXPECT_NE(page.find("\"title\":\"\\u003cb>x\\u003c/script>\\u003c!--\""), std::string::npos);
  EXPECT_NE(page.find("type=\"application/octet-stream\">AQID+g==</script>"), std::string::npos);
  EXPECT_NE(page.find("<meta name=\"generator\" content=\"dunecast 9\">"), std::string::npos);
  // The three script elements are the only ones: nothing put in opens or closes another.
  EXPECT_EQ(Count(page, "<script"), 3u);
  EXPECT_EQ(Count(page, "</script"), 3u);
  EXPECT_EQ(Count(page, "<!--"), 0u);
  EXPECT_GT(ViewerScript().size(), 100000u);  // three.js is in it
  EXPECT_EQ(Count(page, "<link"), 0u);
  EXPECT_EQ(Count(page, "<script src"), 0u);
}

}  // namespace
}  // namespace dunecast
