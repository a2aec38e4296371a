// End to end: `dunecast view` writes one page that holds the exported model, and headless
// Chromium (Debian's, driven by web/tools/screenshot.mjs) draws the terrain from it with no
// request outside the page: the screenshot is not blank and shows the terrain's outline.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "e2e/shared_examples.h"
#include "support/dunecast_process.h"
#include "support/png_reader.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::RunDunecast;

class ViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::MakeSharedExamples(); }
  // A built example: "valley.trn".
  static std::string Example(const std::string& name) {
    return testing::SharedExample("a/" + name);
  }
  // Where a test writes.
  std::string Path(const std::string& name) const { return scratch_.File(name); }

  testing::TempDir scratch_;
};

std::vector<uint8_t> DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) continue;  // padding
    bits = bits << 6 | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t end = text.find(after, start + before.size());
  return text.substr(start + before.size(), end - start - before.size());
}

TEST_F(ViewerTest, ThePageHoldsEveryLevelAndAPipeGetsTheSamePage) {
  // A copy, so that the page can go beside it.
  const std::string trn = scratch_.WriteBytes("valley.trn", ReadBytes(Example("valley.trn")));
  const auto viewed = RunDunecast({"view", trn, "--max-error", "0.5"});
  ASSERT_EQ(viewed.exit_status, 0) << viewed.err;
  const std::string page = ReadText(Path("valley.html"));  // beside the terrain by default
  // The root's level down to the leaves: one chunk per node, each in the index.
  EXPECT_NE(viewed.err.find("levels 1 to 0 (the leaves), 17 chunks"), std::string::npos)
      << viewed.err;
  const nlohmann::json config = nlohmann::json::parse(
      Between(page, "id=\"terrain-config\" type=\"application/json\">", "</script>"));
  EXPECT_EQ(config["chunkIndex"].size(), 2u * 17);
  EXPECT_EQ(config["maxErrorMetres"].get<double>(), 0.5);
  EXPECT_FALSE(config.contains("embeddedFinestLevel"));  // nothing left out
  const std::vector<uint8_t> first = DecodeBase64(
      Between(page, "id=\"terrain-chunks-first\" type=\"application/octet-stream\">", "<"));
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "DCC1");
  // A pipe gets the same bytes, and the summary stays out of them; the same for export.
  const auto piped = RunDunecast({"view", trn, "-o", "-", "--max-error", "0.5"});
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(piped.out, page);
  ASSERT_EQ(
      RunDunecast({"export", trn, "-o", Path("valley.glb"), "--max-error", "0.5"}).exit_status, 0);
  const std::vector<uint8_t> glb = ReadBytes(Path("valley.glb"));
  const auto exported = RunDunecast({"export", trn, "-o", "/dev/stdout", "--max-error", "0.5"});
  EXPECT_EQ(exported.exit_status, 0) << exported.err;
  EXPECT_EQ(exported.out, std::string(glb.begin(), glb.end()));
}

struct Screenshot {
  nlohmann::json report;
  RgbImage image;
};

std::optional<Screenshot> TakeScreenshot(const std::string& page, const std::string& png,
                                         const std::string& options) {
  const testing::CommandResult result = testing::RunProgram(
      "node",
      {std::string(DUNECAST_WEB_TOOLS_DIR) + "/screenshot.mjs", page, png, "480", "320", options});
  EXPECT_EQ(result.exit_status, 0)
      << result.out << result.err << "(chromium and the driver come with scripts/install-deps.sh)";
  if (result.exit_status != 0) return std::nullopt;
  Screenshot shot;
  shot.report = nlohmann::json::parse(result.out);
  std::optional<RgbImage> image = testing::DecodePng(ReadBytes(png));
  if (!image) {
    ADD_FAILURE() << "the screenshot is no PNG";
    return std::nullopt;
  }
  shot.image = std::move(*image);
  return shot;
}

// What of a picture is not the sky: the pixels that differ from the corner's colour.
struct Silhouette {
  int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  size_t pixels = 0;
  double brightness_spread = 0;  // standard deviation over the terrain's pixels
};

Silhouette SilhouetteOf(const RgbImage& image) {
  Silhouette s;
  const uint8_t* sky = image.rgb.data();
  double sum = 0, squares = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
      if (std::abs(p[0] - sky[0]) + std::abs(p[1] - sky[1]) + std::abs(p[2] - sky[2]) <= 12) {
        continue;
      }
      ++s.pixels;
      s.left = std::min(s.left, x);
      s.right = std::max(s.right, x);
      s.top = std::min(s.top, y);
      s.bottom = std::max(s.bottom, y);
      const double brightness = p[0] + p[1] + p[2];
      sum += brightness;
      squares += brightness * brightness;
    }
  }
  if (s.pixels > 0) {
    const double mean = sum / s.pixels;
    s.brightness_spread = std::sqrt(std::max(0.0, squares / s.pixels - mean * mean));
  }
  return s;
}

// Seen from straight above, North up: the strip is twice as wide as deep, the valley square.
// One test per terrain, so that the two browsers run side by side.
struct Outline {
  const char* name;
  double aspect;
};

void PrintTo(const Outline& outline, std::ostream* out) {
  *out << outline.name;
}

class ViewerOutlineTest : public ViewerTest, public ::testing::WithParamInterface<Outline> {};

TEST_P(ViewerOutlineTest, ChromiumDrawsTheTerrainsOutlineFromAbove) {
  const std::string name = GetParam().name;
  const double aspect = GetParam().aspect;
  const std::string page = Path(name + ".html");
  ASSERT_EQ(RunDunecast({"view", Example(name + ".trn"), "-o", page}).exit_status, 0);
  const std::optional<Screenshot> shot = TakeScreenshot(page, Path(name + ".png"), "top,bare");
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(shot->report["console"].empty()) << shot->report.dump();
  const Silhouette s = SilhouetteOf(shot->image);
  ASSERT_GT(s.pixels, 0u) << "nothing but sky";
  const int width = s.right - s.left + 1, height = s.bottom - s.top + 1;
  EXPECT_NEAR(static_cast<double>(width) / height, aspect, 0.15 * aspect);
  // A filled rectangle in the middle of the picture, shaded (not one flat colour).
  EXPECT_GT(static_cast<double>(s.pixels) / (width * height), 0.9);
  EXPECT_NEAR((s.left + s.right) / 2.0, shot->image.width / 2.0, shot->image.width * 0.05);
  EXPECT_NEAR((s.top + s.bottom) / 2.0, shot->image.height / 2.0, shot->image.height * 0.05);
  EXPECT_GT(height, shot->image.height / 4);
  EXPECT_GT(s.brightness_spread, 8.0);
}

INSTANTIATE_TEST_SUITE_P(StripAndValley, ViewerOutlineTest,
                         ::testing::Values(Outline{"strip", 2.0}, Outline{"valley", 1.0}),
                         [](const ::testing::TestParamInfo<Outline>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ViewerTest, ChromiumDrawsATexturedTerrainWithItsWireframe) {
  const std::string page = Path("track888.html");
  const auto viewed =
      RunDunecast({"view", Example("track888.trn"), "-o", page, "--max-error", "1"});
  ASSERT_EQ(viewed.exit_status, 0) << viewed.err;
  const std::optional<Screenshot> shot = TakeScreenshot(page, Path("track888.png"), "wireframe");
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(shot->report["console"].empty()) << shot->report.dump();
  EXPECT_TRUE(shot->report["view"]["textured"].get<bool>());
  // The page drew chunks of the levels the command wrote, a whole grid each.
  EXPECT_NE(viewed.err.find("levels 2 to 0"), std::string::npos) << viewed.err;
  const nlohmann::json& levels = shot->report["view"]["levels"];
  ASSERT_FALSE(levels.empty()) << shot->report.dump();
  for (const auto& level : levels) EXPECT_LE(level.get<int>(), 2);
  EXPECT_EQ(shot->report["view"]["triangles"].get<size_t>(), levels.size() * 512);
  const Silhouette s = SilhouetteOf(shot->image);
  EXPECT_GT(s.pixels, shot->image.rgb.size() / 3 / 4);
  EXPECT_GT(s.brightness_spread, 8.0);
}

TEST_F(ViewerTest, ATerrainReachingBelowSeaLevelGetsAWaterPlane) {
  // A coast: heights in metres from -40 in the west to 60 in the east, imported and built.
  std::string grid = "ncols 33\nnrows 33\nxllcorner 0\nyllcorner 0\ncellsize 30\n";
  for (int row = 0; row < 33; ++row) {
    for (int column = 0; column < 33; ++column) grid += std::to_string(column * 3 - 40) + " ";
    grid += "\n";
  }
  scratch_.Write("coast.asc", grid);
  const auto imported = RunDunecast({"import", "-q", Path("coast.asc"), "-o", Path("p"),
                                     "--z-units", "m", "--grid-feet", "98.4252"});
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  ASSERT_EQ(RunDunecast({"build", "-q", Path("p/coast.ter")}).exit_status, 0);
  const std::string page = Path("coast.html");
  ASSERT_EQ(RunDunecast({"view", Path("p/coast.trn"), "-o", page}).exit_status, 0);
  const std::optional<Screenshot> shot = TakeScreenshot(page, Path("coast.png"), "water");
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(shot->report["console"].empty()) << shot->report.dump();
  // Sea level lies 40 m above the lowest point.
  ASSERT_TRUE(shot->report["view"]["seaLevel"].is_number()) << shot->report.dump();
  EXPECT_NEAR(shot->report["view"]["seaLevel"].get<double>(), 40.0, 0.2);
}

// `dunecast view --serve`, running until Stop(): the address it printed.
class Served {
 public:
  explicit Served(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {DUNECAST_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DUNECAST_BINARY, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    close(out[0]);
  }
  ~Served() { Stop(); }
  const std::string& url() const { return url_; }
  // Ctrl-C; the exit status.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

TEST_F(ViewerTest, TheServedPageRefinesWhereTheCameraGoes) {
  Served served({"view", "--serve", Example("hills.trn")});
  ASSERT_EQ(served.url().rfind("http://127.0.0.1:", 0), 0u) << served.url();
  // Refined until an error spans 20 pixels: from afar the page needs level 1 only.
  const testing::CommandResult run =
      testing::RunProgram("node", {std::string(DUNECAST_WEB_TOOLS_DIR) + "/refine.mjs",
                                   served.url() + "#sse=20", "480", "320"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_TRUE(report["console"].empty()) << report.dump();
  EXPECT_EQ(report["drawnAtStart"], nlohmann::json({{"1", 4}})) << report.dump();
  EXPECT_FALSE(report["requestedAtStart"].contains("0")) << report.dump();
  // Close to a corner the leaves there come, and only some of them.
  const int leaves = report["requestedAfterMove"].value("0", 0);
  EXPECT_GT(leaves, 0) << report.dump();
  EXPECT_LT(leaves, 1024) << report.dump();
  EXPECT_EQ(report["finestLevelDrawn"].get<int>(), 0) << report.dump();
  EXPECT_EQ(served.Stop(), 130);  // as any command stopped by Ctrl-C
}

}  // namespace
}  // namespace dunecast
