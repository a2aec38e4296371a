#include "pipeline/record_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/format.h"
#include "pipeline/build_driver.h"
#include "pipeline/rebuild_loop.h"
#include "support/capture_status.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::ReadBytes;
using testing::TempDir;

std::vector<uint8_t> TextBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::string> CacheSegments(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".seg") found.push_back(entry.path().string());
  }
  return found;
}

std::unique_ptr<RecordCache> OpenCache(const std::string& directory, uint64_t limit = 1 << 20) {
  Result<std::unique_ptr<RecordCache>> cache = RecordCache::Open(directory, limit);
  EXPECT_TRUE(cache);
  return cache ? std::move(*cache) : nullptr;
}

TEST(RecordCacheTest, KeysTellApartWhatDiffersByOneByteOrByLength) {
  const std::vector<uint8_t> a(5716, 7);
  std::vector<uint8_t> b = a;
  b[4000] ^= 1;
  const std::vector<uint8_t> shorter(a.begin(), a.end() - 1);
  EXPECT_EQ(HashRecordBytes(a), HashRecordBytes(a));
  EXPECT_FALSE(HashRecordBytes(a) == HashRecordBytes(b));
  EXPECT_FALSE(HashRecordBytes(a) == HashRecordBytes(shorter));
  // A zero tail is no padding of a shorter input.
  const std::vector<uint8_t> zero_tail{1, 2, 0};
  EXPECT_FALSE(HashRecordBytes(zero_tail) == HashRecordBytes(std::vector<uint8_t>{1, 2}));
}

TEST(RecordCacheTest, SavedRecordsAreFoundByTheNextOpenAndDamagedOnesAreIgnored) {
  TempDir dir;
  const std::string directory = dir.File("cache");
  const std::vector<uint8_t> first = TextBytes("first record"), second = TextBytes("second record");
  const RecordKey one = HashRecordBytes(first), two = HashRecordBytes(second);
  {
    auto cache = OpenCache(directory);
    EXPECT_TRUE(cache->Find(one).empty());
    cache->Keep(one, first);
    cache->Keep(two, second);
    ASSERT_TRUE(cache->Save());
  }
  auto cache = OpenCache(directory);
  ASSERT_EQ(cache->Entries(), 2u);
  const auto found = cache->Find(two);
  EXPECT_EQ(std::vector<uint8_t>(found.begin(), found.end()), second);

  // A flipped byte in the last entry and a torn end each lose that entry alone (a damaged
  // entry is still indexed, but never found); a damaged index is read around.
  const std::vector<std::string> segments = CacheSegments(directory);
  ASSERT_EQ(segments.size(), 1u);
  std::vector<uint8_t> bytes = ReadBytes(segments[0]);
  // The entries end where the index begins, as the segment's last 32 bytes say.
  size_t entries_end = 0;
  for (int k = 7; k >= 0; --k) entries_end = entries_end << 8 | bytes[bytes.size() - 24 + k];
  ASSERT_LT(entries_end, bytes.size());
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    size_t found;
  } cases[] = {
      {"a flipped byte", [&](std::vector<uint8_t>& b) { b[entries_end - 3] ^= 0x40; }, 1},
      {"a torn end", [&](std::vector<uint8_t>& b) { b.resize(entries_end - 5); }, 1},
      {"a damaged index", [&](std::vector<uint8_t>& b) { b[entries_end + 2] ^= 0x40; }, 2},
      {"a torn header", [](std::vector<uint8_t>& b) { b.resize(6); }, 0},
      {"another version", [](std::vector<uint8_t>& b) { b[8] = 99; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    ASSERT_TRUE(WriteFileBytes(segments[0], damaged.data(), damaged.size()));
    auto reopened = OpenCache(directory);
    // What is still found is what was kept; entries checked together in one run, as a rebuild
    // checks its records, pass where they are found one by one, and read back the same.
    const std::pair<RecordKey, std::vector<uint8_t>> kept[] = {{one, first}, {two, second}};
    const RecordCache::Location located[] = {reopened->Locate(one), reopened->Locate(two)};
    const std::vector<uint8_t> passed = reopened->Check(located);
    RecordCache::Reader reader(*reopened);
    size_t found = 0;
    for (size_t k = 0; k < 2; ++k) {
      const auto bytes = reopened->Find(kept[k].first);
      EXPECT_EQ(passed[k] != 0, !bytes.empty()) << k;
      if (bytes.empty()) continue;
      ++found;
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), kept[k].second);
      const auto read = reader.Read(located[k]);
      EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), kept[k].second);
    }
    EXPECT_EQ(found, c.found);
  }
}

TEST(RecordCacheTest, TheDirectoryStaysWithinItsLimitAndKeepsWhatTheLastBuildUsed) {
  TempDir dir;
  const std::string directory = dir.File("cache");
  const uint64_t limit = 64 * 1024;
  // Builds of 10 KiB of records each, every one of them new: the oldest segments go.
  std::vector<RecordKey> keys;
  for (int build = 0; build < 12; ++build) {
    auto cache = OpenCache(directory, limit);
    for (int k = 0; k < 10; ++k) {
      std::vector<uint8_t> record(1024, static_cast<uint8_t>(build));
      record[0] = static_cast<uint8_t>(k);
      keys.push_back(HashRecordBytes(record));
      cache->Keep(keys.back(), record);
    }
    ASSERT_TRUE(cache->Save());
    uint64_t total = 0;
    for (const std::string& segment : CacheSegments(directory)) total += ReadBytes(segment).size();
    EXPECT_LE(total, limit) << "after build " << build;
  }
  auto cache = OpenCache(directory, limit);
  for (size_t k = keys.size() - 10; k < keys.size(); ++k)
    EXPECT_FALSE(cache->Find(keys[k]).empty());
  EXPECT_TRUE(cache->Find(keys.front()).empty());
}

// A small project with every kind of input a build reads: four TGA grids, a texture map and
// its placement.
class CachedProject {
 public:
  explicit CachedProject(const TempDir& dir) : dir_(dir) {
    for (int k = 0; k < 4; ++k) WriteGrid(k, 0);
    WriteMap(0);
    ter_ = dir_.Write("land.ter", Specifier());
  }
  const std::string& ter() const { return ter_; }
  std::string trn() const { return dir_.File("land.trn"); }
  std::string log() const { return dir_.File("dunecast.log"); }

  void WriteGrid(int k, int bump) const {
    dir_.WriteBytes(Format("g%d.tga", k),
                    testing::PictureTga(257, 257, 24, false, [&](int r, int c) {
                      const double h =
                          100.0 + 40.0 * std::sin((c + 7 * k) * 0.11) * std::cos((r + bump) * 0.09);
                      return static_cast<uint32_t>(std::lround(h)) << 8;
                    }));
  }
  // The map and its companion (which the terrain types that draw borders read).
  void WriteMap(int tint) const {
    for (const char* name : {"m.tga", "ma.tga"}) {
      dir_.WriteBytes(name, testing::PictureTga(64, 64, 24, false, [&](int r, int c) {
                        return static_cast<uint32_t>(((r * 4 + tint) & 255) << 16 |
                                                     ((c * 4) & 255) << 8 | (tint & 255));
                      }));
    }
  }
  void Set(const std::string& from, const std::string& to) {
    Specifier();
    text_.replace(text_.find(from), from.size(), to);
    dir_.Write("land.ter", text_);
  }

 private:
  std::string Specifier() {
    if (text_.empty()) {
      text_ =
          "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=TGA\n"
          "TotalElevationFiles=4\nTotalTextureMapFiles=1\nTotalTexturePlacements=1\n"
          "TotalTargetWidth=256\nTotalTargetBreadth=256\nGridResolutionInFeet=10\n";
      for (int k = 0; k < 4; ++k) {
        text_ += Format(
            "[ElevationFile_%d]\nName=g%d.tga\nWidth=128\nBreadth=128\nBaseX=%d\n"
            "BaseY=%d\n",
            k + 1, k, k % 2 * 128, k / 2 * 128);
      }
      text_ +=
          "[TextureMapFile_1]\nName=m.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
          "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n";
    }
    return text_;
  }

  const TempDir& dir_;
  std::string ter_;
  std::string text_;
};

// The heart of the cache: after every kind of edit, a build that reuses records and leaves
// writes the very bytes and log a clean build writes. The 256 leaves are told apart where
// every leaf has a geometry of its own; a changed grid rebuilds the leaves that reach it with
// their ring of vertices, no more.
TEST(RecordCacheTest, ACachedBuildWritesTheBytesOfACleanBuildAfterEveryKindOfEdit) {
  TempDir dir;
  CachedProject project(dir);
  const std::string cache = dir.File("cache");
  constexpr size_t kAny = SIZE_MAX;
  const struct {
    const char* edit;
    std::function<void(CachedProject&)> apply;
    bool reuses;  // some records are the same as before the edit
    size_t leaves_built = kAny;
    size_t leaves_reused = kAny;
    size_t maps_converted = kAny;  // texture map loads not recalled from the cache
  } edits[] = {
      {"the first build", [](CachedProject&) {}, false, 256, 0, 1},
      {"nothing changed", [](CachedProject&) {}, true, 0, 256, 0},
      // Grid 2 covers cells 0-128 x 128-256: leaf columns 0-8 and rows 7-15 reach it with
      // their ring of vertices.
      {"one grid changed", [](CachedProject& p) { p.WriteGrid(2, 5); }, true, 81, 175},
      {"a grid's scaling changed",
       [](CachedProject& p) { p.Set("BaseY=0\n", "BaseY=0\nVerticalMultiplier=2.5\nBase=90\n"); },
       true},
      // Grid 1 then starts one cell past the leaves of column 6, whose edge normals read it.
      {"a grid laid over another",
       [](CachedProject& p) {
         p.Set("Width=128\nBreadth=128\nBaseX=128\nBaseY=0",
               "Width=143\nBreadth=128\nBaseX=113\nBaseY=0");
       },
       true},
      {"the grid over another changed", [](CachedProject& p) { p.WriteGrid(1, 7); }, true, 90, 166},
      {"two records name one grid", [](CachedProject& p) { p.Set("Name=g3.tga", "Name=g0.tga"); },
       true, 0, 0},
      {"each grid its own again",
       [](CachedProject& p) {
         p.Set("Name=g0.tga\nWidth=128\nBreadth=128\nBaseX=128\nBaseY=128",
               "Name=g3.tga\nWidth=128\nBreadth=128\nBaseX=128\nBaseY=128");
       },
       true, kAny, kAny},
      {"a grid moved, leaving leaves without one",
       [](CachedProject& p) { p.Set("BaseX=128\nBaseY=128", "BaseX=96\nBaseY=128"); }, true, 0, 0},
      {"a placement changed", [](CachedProject& p) { p.Set("XIndex=0", "XIndex=1"); }, true},
      {"a map recoloured", [](CachedProject& p) { p.WriteMap(90); }, true, kAny, kAny, 1},
      // TRACK loads the map and its companion, bordered: not the load PAGED made.
      {"the terrain type changed", [](CachedProject& p) { p.Set("PAGED", "TRACK"); }, true, kAny,
       kAny, 2},
      {"nothing changed in the TRACK build", [](CachedProject&) {}, true, kAny, kAny, 0},
      {"an 8-bit build",
       [](CachedProject& p) {
         p.Set("TextureFormat=565", "TextureFormat=8");
         p.Set("[TexturePlacement_1]",
               "[TerrainPalette]\nNumberOfColors=256\nTotalFileSets=1\nFileSet_1=m.tga\n"
               "[TexturePlacement_1]");
       },
       true, kAny, kAny, 2},
      // The same files and loads, converted to another palette.
      {"the palette's colours changed",
       [](CachedProject& p) { p.Set("NumberOfColors=256", "NumberOfColors=16"); }, true, kAny, kAny,
       2},
      {"the grid moved back",
       [](CachedProject& p) { p.Set("BaseX=96\nBaseY=128", "BaseX=128\nBaseY=128"); }, true},
      {"the cache deleted", [&](CachedProject&) { std::filesystem::remove_all(cache); }, false, 256,
       0},
      {"the cache corrupted",
       [&](CachedProject& p) {
         p.WriteGrid(0, 9);
         for (const std::string& segment : CacheSegments(cache)) {
           std::vector<uint8_t> bytes = ReadBytes(segment);
           for (size_t at = 100; at < bytes.size(); at += 997) bytes[at] ^= 0x5a;
           ASSERT_TRUE(WriteFileBytes(segment, bytes.data(), bytes.size()));
         }
       },
       false},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.edit);
    edit.apply(project);
    testing::CaptureStatus sink;
    BuildOptions options;
    options.status = &sink;
    const RebuildReport cached = BuildWithCache(project.ter(), options, cache, 1 << 30);
    ASSERT_TRUE(cached.ok) << sink.errors().front();
    EXPECT_TRUE(cached.problem.empty()) << cached.problem;
    if (edit.reuses) {
      EXPECT_GT(cached.reused, 0u);
    }
    if (edit.leaves_built != kAny) {
      EXPECT_EQ(cached.leaves_built, edit.leaves_built);
    }
    if (edit.leaves_reused != kAny) {
      EXPECT_EQ(cached.leaves_reused, edit.leaves_reused);
    }
    if (edit.maps_converted != kAny) {
      EXPECT_EQ(cached.maps_converted, edit.maps_converted);
    }
    const std::vector<uint8_t> with_cache = ReadBytes(project.trn());
    const std::vector<uint8_t> log_with_cache = ReadBytes(project.log());
    std::filesystem::remove(project.trn());
    ASSERT_TRUE(ProcessTerrainFile(project.ter(), options));
    EXPECT_TRUE(ReadBytes(project.trn()) == with_cache);
    EXPECT_TRUE(ReadBytes(project.log()) == log_with_cache);
  }
}

// An ASC grid's samples depend on more than its file: the record's Base (shifted to
// ElevationAtEdge) and the edges it forces. A cached build after either changes must read
// the file anew, not recall the samples it read before.
TEST(RecordCacheTest, AnAscGridIsReadAgainWhenWhatItsReadingDependsOnChanges) {
  TempDir dir;
  for (const char* name : {"g1.asc", "g2.asc"}) {
    std::string grid = "Vertices: 289\nVertex list:\n";
    for (int i = 0; i < 289; ++i) {
      grid += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.0\n", i, i % 17, i / 17,
                     (i * 53 + name[1]) % 97);
    }
    dir.Write(name, grid);
  }
  std::string text =
      "[ElevationData]\nTextureFormat=565\nElevationFormat=ASC\nElevationAtEdge=5\n"
      "TotalElevationFiles=2\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
      "TotalTargetWidth=32\nTotalTargetBreadth=16\n"
      "[ElevationFile_1]\nName=g1.asc\nWidth=16\nBreadth=16\nBase=0\n"
      "[ElevationFile_2]\nName=g2.asc\nWidth=16\nBreadth=16\nBaseX=16\n";
  const std::string ter = dir.Write("t.ter", text);
  const std::string cache = dir.File("cache");
  for (const auto& [from, to] : {std::pair("Base=0", "Base=0"), std::pair("Base=0", "Base=3"),
                                 std::pair("Base=3", "Base=3\nForceEdges=NE")}) {
    SCOPED_TRACE(to);
    text.replace(text.find(from), std::string(from).size(), to);
    dir.Write("t.ter", text);
    ASSERT_TRUE(BuildWithCache(ter, {}, cache, 1 << 30).ok);
    const std::vector<uint8_t> with_cache = ReadBytes(dir.File("t.trn"));
    ASSERT_TRUE(ProcessTerrainFile(ter));
    EXPECT_TRUE(ReadBytes(dir.File("t.trn")) == with_cache);
  }
}

// Two builds at once on one cache: each writes a segment of its own, neither sees half of the
// other's, and both write their clean build's bytes.
TEST(RecordCacheTest, TwoBuildsAtOnceShareACache) {
  TempDir one, two;
  CachedProject first(one), second(two);
  second.WriteGrid(1, 3);
  TempDir shared;
  const std::string cache = shared.File("cache");
  for (int round = 0; round < 2; ++round) {
    RebuildReport a, b;
    std::thread other([&] { b = BuildWithCache(second.ter(), {}, cache, 1 << 30); });
    a = BuildWithCache(first.ter(), {}, cache, 1 << 30);
    other.join();
    ASSERT_TRUE(a.ok && b.ok);
    const std::vector<uint8_t> cached_first = ReadBytes(first.trn());
    const std::vector<uint8_t> cached_second = ReadBytes(second.trn());
    ASSERT_TRUE(ProcessTerrainFile(first.ter()) && ProcessTerrainFile(second.ter()));
    EXPECT_TRUE(ReadBytes(first.trn()) == cached_first);
    EXPECT_TRUE(ReadBytes(second.trn()) == cached_second);
  }
}

}  // namespace
}  // namespace dunecast
