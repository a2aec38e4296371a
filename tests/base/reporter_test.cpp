/*
 * Tests Reporter, which passes status lines and errors to a StatusSink and to an optional log
 * file. The log receives every line until the first error, records that error and then takes
 * nothing more, while the sink keeps receiving both status and errors. An error can be literal
 * text, formatted text or a Refusal with a RefusalKind, which reaches the sink through SetFailure.
 * LastReport keeps the latest text.
 */
#include "base/reporter.h"

#include <gtest/gtest.h>

#include "support/capture_status.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

TEST(ReporterTest, TheFirstErrorClosesTheLog) {
  testing::TempDir dir;
  testing::CaptureStatus sink;
  Reporter reporter(&sink);
  ASSERT_TRUE(reporter.OpenLog(dir.File("dunecast.log")));
  reporter.ReportStatus("Initializing");
  // The path's percent sign is written as it stands, so filled-in values are never read as formats
  // again.
  reporter.ReportStatusF("Reading %s for ElevationFile_%d", "/maps/100%/a.asc", 1);
  EXPECT_EQ(testing::ReadText(dir.File("dunecast.log")),
            "Initializing\nReading /maps/100%/a.asc for ElevationFile_1\n");  // flushed per line
  // With no arguments, ReportError takes the text literally, so "%s %d" reaches the log and the
  // sink unchanged.
  reporter.ReportError("first error %s %d");
  reporter.ReportError("second error");
  reporter.ReportStatus("later status");
  // The second error and the later status are missing because the first error closed the log.
  EXPECT_EQ(testing::ReadText(dir.File("dunecast.log")),
            "Initializing\nReading /maps/100%/a.asc for ElevationFile_1\nfirst error %s %d\n");
  EXPECT_EQ(sink.last(), "later status");
  EXPECT_EQ(sink.errors(), (std::vector<std::string>{"first error %s %d", "second error"}));
  EXPECT_TRUE(reporter.ErrorReported());
}

TEST(ReporterTest, ARefusalIsLoggedAsItsMessageAndReachesTheSinkWhole) {
  // A kind pairs a name with a printf-style message whose values are filled in for the log and the
  // sink.
  static constexpr RefusalKind kGone{"gone", "could not open %s (%s)"};
  struct Refusals final : StatusSink {
    void SetStatus(std::string_view text, bool is_error) override {
      if (is_error) errors.emplace_back(text);
    }
    void SetFailure(const Error& error) override {
      kinds.push_back(error.kind);
      // Handing on to the base SetFailure is what makes the filled message arrive through
      // SetStatus as an error.
      StatusSink::SetFailure(error);  // the status line keeps the message
    }
    std::vector<std::string> errors;
    std::vector<const RefusalKind*> kinds;
  };
  testing::TempDir dir;
  Refusals sink;
  Reporter reporter(&sink);
  ASSERT_TRUE(reporter.OpenLog(dir.File("dunecast.log")));
  reporter.ReportError(Refusal(kGone, "maps/a%s.tga", "TextureMapFile_1"));
  reporter.ReportError(FailureText("second error"));
  EXPECT_EQ(testing::ReadText(dir.File("dunecast.log")),
            "could not open maps/a%s.tga (TextureMapFile_1)\n");
  EXPECT_EQ(sink.errors, (std::vector<std::string>{"could not open maps/a%s.tga (TextureMapFile_1)",
                                                   "second error"}));
  // Only the refusal carries a kind; FailureText carries none, so it shows as nullptr.
  EXPECT_EQ(sink.kinds, (std::vector<const RefusalKind*>{&kGone, nullptr}));
  EXPECT_EQ(reporter.LastReport(), "second error");
}

TEST(ReporterTest, LongMessagesAreNotCut) {
  testing::TempDir dir;
  Reporter reporter;
  ASSERT_TRUE(reporter.OpenLog(dir.File("dunecast.log")));
  // A 600-character path must reach the log in full, together with the text around it.
  const std::string path(600, 'p');
  reporter.ReportErrorF("could not open %s!", path.c_str());
  EXPECT_EQ(testing::ReadText(dir.File("dunecast.log")), "could not open " + path + "!\n");
}

TEST(ReporterTest, WithoutLogOrSinkNothingHappens) {
  // With neither a sink nor a log, reports are dropped but the last one is still remembered.
  Reporter reporter;
  reporter.ReportStatus("x");
  reporter.ReportError("y");
  EXPECT_EQ(reporter.LastReport(), "y");
}

}  // namespace
}  // namespace dunecast
