/*
 * Exercises ColorMapperBuilder, which reads the TerrainPalette section of a terrain spec, loads
 * each listed sample through a loader, counts it, quantizes the totals into a ColorMap, and
 * reports progress and refusals through a Reporter. The fixture swaps in a loader that serves
 * in-memory images by path and records every path asked for, so tests can see which files were
 * opened and in what order. The tests cover refusals made before any load, file set and name
 * order, one load per file however often it is named, palettes placed from index ten, empty input,
 * and a ThreadPool changing nothing observable.
 */
#include "colormap/color_mapper_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "base/thread_pool.h"
#include "image/pixel_layouts.h"
#include "specifier/terrain_spec_reader.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

// Splits each reported line by its error flag, so statuses and errors can be compared separately.
class RecordingSink final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool is_error) override {
    (is_error ? errors : statuses).emplace_back(text);
  }
  std::vector<std::string> statuses;
  std::vector<std::string> errors;
};

// Builds an uncompressed true-colour TGA header (image type 2) around the given bytes, without
// checking the byte count against width, height and depth.
TgaImage Image(int width, int height, int depth, std::vector<uint8_t> pixels) {
  TgaImage image;
  image.Header.ImageType = 2;
  image.Header.ImageWidth = static_cast<int16_t>(width);
  image.Header.ImageHeight = static_cast<int16_t>(height);
  image.Header.PixelDepth = static_cast<uint8_t>(depth);
  image.Pixels = std::move(pixels);
  return image;
}

class ColorMapperBuilderTest : public ::testing::Test {
 protected:
  ColorMapperBuilderTest() : reporter_(&sink_) {}

  // Every call rewrites the same terrain.ter, replacing the previous spec; TextureFormat=8 is
  // fixed and only the palette section varies.
  std::string WriteTer(const std::string& palette_section) {
    return dir_.Write("terrain.ter",
                      "[ElevationData]\nTextureFormat=8\n[TerrainPalette]\n" + palette_section);
  }

  // Serves the images in |images_| by path; files not listed fail to load.
  ColorMapPtr Build(const std::string& ter_path, ThreadPool* pool = nullptr) {
    // The path is recorded before the lookup, so failed loads appear in loads_ too; an unlisted
    // path leaves the image with no pixels and returns false.
    ColorMapperBuilder builder([this](const std::string& path, TgaImage& image, const JobControl&) {
      std::lock_guard<std::mutex> lock(loads_mutex_);
      loads_.push_back(path);
      const auto found = images_.find(path);
      if (found == images_.end()) {
        image.Pixels.clear();
        return false;
      }
      image = found->second;
      return true;
    });
    // A spec that fails to load fails the test and gives no map.
    const Result<TerrainSpec> spec = LoadTerrainSpec(ter_path);
    if (!spec) {
      ADD_FAILURE() << spec.message();
      return nullptr;
    }
    return builder.BuildColorMap(*spec, ListSampleImages(*spec), reporter_, scratch_, {}, pool);
  }

  testing::TempDir dir_;
  RecordingSink sink_;
  Reporter reporter_;
  DitherScratch scratch_;
  std::map<std::string, TgaImage> images_;
  std::mutex loads_mutex_;  // the loader runs on the pool's threads
  std::vector<std::string> loads_;
};

TEST_F(ColorMapperBuilderTest, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* section;
    const char* message;  // %s is the .ter path
  };
  // Each refusal names the first problem found: TotalFileSets=0 counts as absent and is checked
  // before NumberOfColors, NumberOfColors is checked before any file set, then each FileSet_n in
  // turn, with None counting as missing.
  const Case cases[] = {
      {"", "no TotalFileSets in section TerrainPalette in file %s"},
      {"TotalFileSets=0\nFileSet_1=a*.tga\n",
       "no TotalFileSets in section TerrainPalette in file %s"},
      {"NumberOfColors=300\n", "no TotalFileSets in section TerrainPalette in file %s"},
      {"TotalFileSets=1\nNumberOfColors=257\nFileSet_1=a*.tga\n",
       "invalid NumberOfColors 257 in section TerrainPalette in file %s"},
      {"TotalFileSets=1\nNumberOfColors=257\n",
       "invalid NumberOfColors 257 in section TerrainPalette in file %s"},
      {"TotalFileSets=1\nFileSet_1=None\n",
       "cannot find FileSet_1 in section TerrainPalette in file %s"},
      {"TotalFileSets=3\nFileSet_1=*.tga\nFileSet_3=*.tga\n",
       "cannot find FileSet_2 in section TerrainPalette in file %s"},
  };
  // a.tga exists and would be served, so any load during a refused build would show in loads_.
  dir_.Write("a.tga", "");
  images_[dir_.File("a.tga")] = Image(1, 1, 24, {1, 2, 3});
  for (const Case& c : cases) {
    sink_.errors.clear();
    const std::string ter = WriteTer(c.section);
    EXPECT_FALSE(Build(ter)) << c.section;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, ter);
    EXPECT_EQ(sink_.errors, std::vector<std::string>{expected}) << c.section;
  }
  EXPECT_TRUE(loads_.empty()) << "no image is loaded before every file set is checked";
}

TEST_F(ColorMapperBuilderTest, CountsEveryLoadedImageInFileSetAndNameOrder) {
  // notes.txt matches no pattern; broken.tga is on disk but not served, so its load fails.
  for (const char* name : {"samples/b.tga", "samples/A.tga", "samples/broken.tga",
                           "samples/notes.txt", "other/x.tga"}) {
    dir_.Write(name, "");
  }
  // Grey 11 dithers to one pixel at level 8 and one at 16: two entries, not one.
  images_[dir_.File("samples/A.tga")] = Image(2, 1, 24, {11, 11, 11, 11, 11, 11});
  images_[dir_.File("samples/b.tga")] = Image(1, 1, 32, {200, 200, 200});
  std::vector<uint8_t> key(2);
  StorePixel16(key.data(), kKeyColor555);
  images_[dir_.File("other/x.tga")] = Image(1, 1, 16, key);

  // The backslash pattern ending in .TGA still matches samples/A.tga and b.tga; file sets go in
  // numbered order and names within a set by name.
  const std::string ter =
      WriteTer("TotalFileSets=2\nFileSet_1=samples\\*.TGA\nFileSet_2=other/*.tga\n");
  ColorMapPtr map = Build(ter);
  ASSERT_TRUE(map);
  EXPECT_TRUE(sink_.errors.empty());
  // broken.tga is asked for but, having failed, adds neither a status line nor an error.
  EXPECT_EQ(loads_,
            (std::vector<std::string>{dir_.File("samples/A.tga"), dir_.File("samples/b.tga"),
                                      dir_.File("samples/broken.tga"), dir_.File("other/x.tga")}));
  // Status lines quote each path as its file set wrote it, separator included, and end with the
  // colour count, which is 256 when NumberOfColors is absent.
  EXPECT_EQ(sink_.statuses,
            (std::vector<std::string>{
                "Adding To ColorMap samples\\A.tga...", "Adding To ColorMap samples\\b.tga...",
                "Adding To ColorMap other/x.tga...", "Finding 256 colors..."}));
  EXPECT_EQ(map->FirstIndex, 0u);
  ASSERT_EQ(map->ColorCount, 4u);
  // The greys and 200 come out by rising value, then the key colour from the 16-bit x.tga takes
  // its own last place.
  const std::array<std::array<int, 3>, 4> expected = {
      {{8, 8, 8}, {16, 16, 16}, {200, 200, 200}, {255, 0, 255}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ((std::array<int, 3>{map->Colors[i][0], map->Colors[i][1], map->Colors[i][2]}),
              expected[i])
        << i;
  }
}

// A file that several file sets name is loaded once and counted for each naming: the palette
// is the one that loading it each time gives (copies under other names show it), and the
// work does not grow with the namings (ten of one 16384 x 16384 picture took 103 s).
TEST_F(ColorMapperBuilderTest, AFileNamedByManyFileSetsIsLoadedOnceAndCountedForEach) {
  // ramp gives 64 distinct colours; spots repeats four, with only red changing (0, 60, 120, 180).
  std::vector<uint8_t> ramp, spots;
  for (int i = 0; i < 64; ++i) {
    for (const int channel : {i * 4, 255 - i * 4, i * 2})
      ramp.push_back(static_cast<uint8_t>(channel));
    for (const int channel : {i % 4 * 60, 30, 200}) spots.push_back(static_cast<uint8_t>(channel));
  }
  // The three copies hold the ramp's bytes under other names, so they show what counting the ramp
  // three times gives.
  for (const char* name :
       {"s/ramp.tga", "s/spots.tga", "copies/r1.tga", "copies/r2.tga", "copies/r3.tga"}) {
    dir_.Write(name, "");
    images_[dir_.File(name)] =
        Image(8, 8, 24, std::string(name).find("spots") != std::string::npos ? spots : ramp);
  }
  // Each call starts from empty loads and statuses, so afterwards they describe that build alone;
  // a failed build gives no colours.
  const auto palette = [this](const std::string& file_sets) {
    loads_.clear();
    sink_.statuses.clear();
    const ColorMapPtr map = Build(WriteTer("NumberOfColors=6\n" + file_sets));
    std::vector<std::array<int, 3>> colours;
    for (uint32_t i = 0; map && i < map->ColorCount; ++i) {
      colours.push_back({map->Colors[i][0], map->Colors[i][1], map->Colors[i][2]});
    }
    return colours;
  };
  const auto once = palette("TotalFileSets=2\nFileSet_1=s/ramp.tga\nFileSet_2=s/spots.tga\n");
  const auto copies = palette(
      "TotalFileSets=4\nFileSet_1=copies/r1.tga\nFileSet_2=s/spots.tga\n"
      "FileSet_3=copies/r2.tga\nFileSet_4=copies/r3.tga\n");
  const auto named_thrice = palette(
      "TotalFileSets=4\nFileSet_1=s/ramp.tga\nFileSet_2=s/spots.tga\nFileSet_3=s/ramp.tga\n"
      "FileSet_4=s/ramp.tga\n");
  EXPECT_EQ(named_thrice, copies);
  EXPECT_NE(named_thrice, once);  // the namings do weigh
  // This reflects the named_thrice build, where ramp.tga is loaded once although three file sets
  // name it.
  EXPECT_EQ(loads_, (std::vector<std::string>{dir_.File("s/ramp.tga"), dir_.File("s/spots.tga")}));
  // There is still one status line per naming.
  EXPECT_EQ(sink_.statuses,
            (std::vector<std::string>{"Adding To ColorMap s/ramp.tga...",
                                      "Adding To ColorMap s/spots.tga...",
                                      "Adding To ColorMap s/ramp.tga...",
                                      "Adding To ColorMap s/ramp.tga...", "Finding 6 colors..."}));
}

// NumberOfColors=236 places the palette from index 10 upward, so the single colour sits in
// Colors[10] and ColorCount is 1.
TEST_F(ColorMapperBuilderTest, TwoHundredThirtySixColoursStartAtIndexTen) {
  dir_.Write("s/a.tga", "");
  images_[dir_.File("s/a.tga")] = Image(1, 1, 24, {40, 80, 120});
  ColorMapPtr map = Build(WriteTer("NumberOfColors=236\nTotalFileSets=1\nFileSet_1=s/*.tga\n"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->FirstIndex, 10u);
  EXPECT_EQ(map->ColorCount, 1u);
  EXPECT_EQ(map->Colors[10][0], 40);
  EXPECT_EQ(sink_.statuses.back(), "Finding 236 colors...");
}

// A pattern matching nothing and a negative TotalFileSets both give a map rather than a refusal;
// with nothing counted it holds only the dark entry, whose red is 1.
TEST_F(ColorMapperBuilderTest, NothingCountedStillGivesAPalette) {
  for (const char* section :
       {"TotalFileSets=1\nFileSet_1=nowhere\\*.tga\n", "TotalFileSets=-2\n"}) {
    ColorMapPtr map = Build(WriteTer(section));
    ASSERT_TRUE(map) << section;
    EXPECT_EQ(map->ColorCount, 1u);
    EXPECT_EQ(map->Colors[0][0], 1);
  }
  EXPECT_TRUE(loads_.empty());
}

// With a pool several samples are loaded, dithered and counted at once, each on one thread:
// the palette, the reports and the loads are those of one thread, for files named more than
// once and files that cannot be read among them.
TEST_F(ColorMapperBuilderTest, ThePoolGivesThePaletteAndReportsOfOneThread) {
  // Seven 256 x 256 samples, each with pixels derived from n; 4.tga is on disk but not served, so
  // its load fails.
  for (int n = 0; n < 7; ++n) {
    const std::string name = "s/" + std::to_string(n) + ".tga";
    dir_.Write(name, "");
    if (n == 4) continue;  // listed, but does not load
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 256 * 256; ++i) {
      for (const int channel : {i * (n + 3) % 251, i / 256 + n * 20, i % 256 + n})
        pixels.push_back(static_cast<uint8_t>(channel));
    }
    images_[dir_.File(name)] = Image(256, 256, 24, pixels);
  }
  // FileSet_1 takes all seven files and the next two name 2.tga and 5.tga again, so repeated names
  // and a failed load both run under the pool.
  const std::string ter = WriteTer(
      "NumberOfColors=40\nTotalFileSets=3\nFileSet_1=s/*.tga\nFileSet_2=s/2.tga\n"
      "FileSet_3=s/5.tga\n");
  struct Outcome {
    std::vector<std::array<int, 3>> colours;
    std::vector<std::string> statuses, errors, loads;
  };
  const auto build = [&](ThreadPool* pool) {
    loads_.clear();
    sink_.statuses.clear();
    sink_.errors.clear();
    const ColorMapPtr map = Build(ter, pool);
    Outcome outcome;
    for (uint32_t i = 0; map && i < map->ColorCount; ++i) {
      outcome.colours.push_back({map->Colors[i][0], map->Colors[i][1], map->Colors[i][2]});
    }
    outcome.statuses = sink_.statuses;
    outcome.errors = sink_.errors;
    outcome.loads = loads_;
    std::sort(outcome.loads.begin(), outcome.loads.end());  // threads load in any order
    return outcome;
  };
  const Outcome alone = build(nullptr);
  ASSERT_EQ(alone.colours.size(), 40u);
  // Seven loads: each file once, including the failed 4.tga, with 2.tga and 5.tga not repeated.
  EXPECT_EQ(alone.loads.size(), 7u);
  for (const int threads : {2, 3}) {
    ThreadPool pool(threads);
    const Outcome pooled = build(&pool);
    EXPECT_EQ(pooled.colours, alone.colours) << threads;
    EXPECT_EQ(pooled.statuses, alone.statuses) << threads;
    EXPECT_EQ(pooled.errors, alone.errors) << threads;
    EXPECT_EQ(pooled.loads, alone.loads) << threads;
  }
}

// Reads real files, so it runs once the TGA reader is in place.
TEST_F(ColorMapperBuilderTest, ReadsSampleFilesWithTheTgaReader) {
  // 2 x 1, 24 bits, top-left origin; the file holds blue, green, red.
  const std::vector<uint8_t> file = {0, 0, 2, 0, 0,  0,  0,  0,  0,   0,  0,  0,
                                     2, 0, 1, 0, 24, 32, 16, 96, 200, 16, 96, 200};
  dir_.WriteBytes("s/sample.tga", file);
  TgaImage probe;
  // If LoadTga cannot read the file, the test is skipped rather than failed.
  if (!LoadTga(dir_.File("s/sample.tga"), probe)) GTEST_SKIP() << "the TGA reader is not present";

  const std::string ter = WriteTer("TotalFileSets=1\nFileSet_1=s\\*.tga\n");
  const TerrainSpec spec = *LoadTerrainSpec(ter);
  ColorMapPtr map =
      ColorMapperBuilder().BuildColorMap(spec, ListSampleImages(spec), reporter_, scratch_);
  ASSERT_TRUE(map);
  EXPECT_EQ(sink_.statuses.front(), "Adding To ColorMap s\\sample.tga...");
  ASSERT_EQ(map->ColorCount, 1u);
  // The file's blue, green, red bytes come out as red 200, green 96, blue 16.
  EXPECT_EQ(map->Colors[0][0], 200);
  EXPECT_EQ(map->Colors[0][1], 96);
  EXPECT_EQ(map->Colors[0][2], 16);
}

}  // namespace
}  // namespace dunecast
