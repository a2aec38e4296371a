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
  ViewerPageContent content;
  content.tree_json = R"({"note":"</script><!--"})";
  content.chunks.push_back({0, {1, 2, 3, 250}});
  content.chunks.push_back({7, std::vector<uint8_t>(800000, 9)});  // more than a megabyte
  const Result<std::string> made = MakeViewerPage(content, {"<b>x</script><!--", "dunecast 9"});
  ASSERT_TRUE(made.ok());
  const std::string& page = *made;
  EXPECT_EQ(Count(page, "%%"), 0u);
  EXPECT_NE(page.find("<title>&lt;b&gt;x&lt;/script&gt;&lt;!-- (3D view)</title>"),
            std::string::npos);
  EXPECT_NE(page.find("\"title\":\"\\u003cb>x\\u003c/script>\\u003c!--\""), std::string::npos);
  EXPECT_NE(page.find("\"note\":\"\\u003c/script>\\u003c!--\""), std::string::npos);
  // Each chunk in base64 of its own, the index giving node and end; the first megabyte before
  // the script, the rest after it.
  EXPECT_NE(page.find("\"chunkIndex\":[0,8,7,1066676]"), std::string::npos);
  EXPECT_NE(page.find("id=\"terrain-chunks-first\" type=\"application/octet-stream\">AQID+g==<"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"terrain-chunks\" type=\"application/octet-stream\">CQkJ"),
            std::string::npos);
  EXPECT_NE(page.find("<meta name=\"generator\" content=\"dunecast 9\">"), std::string::npos);
  // The four script elements are the only ones: nothing put in opens or closes another.
  EXPECT_EQ(Count(page, "<script"), 4u);
  EXPECT_EQ(Count(page, "</script"), 4u);
  EXPECT_EQ(Count(page, "<!--"), 0u);
  EXPECT_GT(ViewerScript().size(), 100000u);  // three.js is in it
  EXPECT_EQ(Count(page, "<link"), 0u);
  EXPECT_EQ(Count(page, "<script src"), 0u);
}

}  // namespace
}  // namespace dunecast
