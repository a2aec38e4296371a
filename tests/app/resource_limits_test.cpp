// The commands that read .trn files under the limits of `ulimit -v` and `ulimit -f`: a file
// that needs more memory than the process may have is refused with a message and exit status
// 1 (never an abort from an allocation), and a write beyond the file-size limit is a failed
// write with its reason, leaving no temporary file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/dunecast_process.h"
#include "support/sanitizers.h"
#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::CommandResult;
using testing::ListDirectory;
using testing::RunDunecast;
using testing::RunOptions;
using testing::TempDir;

constexpr uint32_t kClaimedGeometries = 87000;

std::vector<uint8_t> TrnStart(uint32_t geometries) {
  std::vector<uint8_t> bytes = {'T', 'R', 'N', 0};
  testing::PutU32(bytes, 2);  // version
  testing::PutU32(bytes, 0);  // no palette
  testing::PutU32(bytes, 0);  // PAGED
  testing::PutF32(bytes, 0.0390625f);
  testing::PutU32(bytes, geometries);
  return bytes;
}

// 19.8 MB of zeros after a count of 87,000 geometries: as many bytes as their offsets and
// their smallest records take, none of them a record.
std::string WriteZerosClaimingGeometries(const TempDir& dir) {
  return testing::WriteSparseFile(dir.File("zeros.trn"), TrnStart(kClaimedGeometries),
                                  24 + uint64_t{kClaimedGeometries} * (4 + 224));
}

// 87,000 sound geometry records of packed zeros, about 230 bytes each, which take 26 times
// that once decoded: 20 MB of file for 500 MB of records.
std::string WritePackedGeometries(const TempDir& dir) {
  std::vector<uint8_t> record;
  for (const std::vector<uint8_t>& section : testing::GeometrySections(testing::TestGeometry())) {
    const std::vector<uint8_t> stream = testing::ReferencePack(section);
    testing::PutU32(record, static_cast<uint32_t>(stream.size()));
    testing::PutU32(record, static_cast<uint32_t>(section.size()));
    record.insert(record.end(), stream.begin(), stream.end());
  }
  std::vector<uint8_t> start = TrnStart(kClaimedGeometries);
  const size_t first = start.size() + 4 * size_t{kClaimedGeometries};
  for (uint32_t i = 0; i < kClaimedGeometries; ++i) {
    testing::PutU32(start, static_cast<uint32_t>(first + i * record.size()));
  }
  const std::string path = dir.File("packed.trn");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(start.data()),
            static_cast<std::streamsize>(start.size()));
  for (uint32_t i = 0; i < kClaimedGeometries; ++i) {
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
  }
  return path;
}

TEST(ResourceLimitsTest, UnderAMemoryLimitEveryReaderRefusesWithAMessage) {
  if (testing::kSanitized) GTEST_SKIP() << "AddressSanitizer does not start under ulimit -v";
  TempDir dir;
  const std::string zeros = WriteZerosClaimingGeometries(dir);
  const std::string packed = WritePackedGeometries(dir);
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      // Nothing is reserved for the count a file claims: the first record is refused.
      {{"inspect", zeros}, "DeltaIndex section at position 348024: unpacked length 0"},
      {{"inspect", "--json", zeros}, "unpacked length 0"},
      {{"export", zeros, "-o", dir.File("zeros.glb")}, "unpacked length 0"},
      {{"render", zeros, "-o", dir.File("zeros.png")}, "unpacked length 0"},
      {{"view", zeros, "-o", dir.File("zeros.html")}, "unpacked length 0"},
      // Sound records that need more memory than there is.
      {{"inspect", packed}, "not enough memory for geometry"},
      {{"inspect", "--json", packed}, "not enough memory for geometry"},
      {{"export", packed, "-o", dir.File("packed.glb")}, "not enough memory for geometry"},
      {{"render", packed, "-o", dir.File("packed.png")}, "not enough memory for geometry"},
      {{"view", packed, "-o", dir.File("packed.html")}, "not enough memory for geometry"},
  };
  RunOptions limited;
  limited.memory_limit = uint64_t{400} << 20;  // ulimit -v 409600
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const CommandResult result = RunDunecast(c.arguments, limited);
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"packed.trn", "zeros.trn"}));
}

// (render, build and import have their own cases beside their other output tests.)
TEST(ResourceLimitsTest, AWriteBeyondTheFileSizeLimitFailsWithItsReason) {
  TempDir dir;
  const std::string trn = dir.WriteBytes(
      "t.trn", testing::WriteTestTrn(testing::MakeTestTerrain(32, 16, testing::Hills)));
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"export", trn, "-o", dir.File("m.glb")}, dir.File("m.glb")},
      {{"export", trn, "-o", dir.File("m.gltf")}, dir.File("m.bin")},
      {{"view", trn, "-o", dir.File("m.html")}, dir.File("m.html")},
  };
  RunOptions limited;
  limited.file_size_limit = 4096;  // ulimit -f 4
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const CommandResult result = RunDunecast(c.arguments, limited);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "dunecast " + c.arguments[0] + ": could not write " + c.output +
                              ": File too large\n");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"t.trn"});
  }
}

// A memory limit of zero or below is a usage error, never "no limit".
TEST(ResourceLimitsTest, AMemoryLimitOfZeroOrBelowIsAUsageError) {
  for (const char* limit : {"-1", "0", "0M", "-64M"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"build", "x.ter", "--max-memory", limit},
          std::vector<std::string>{"import", "x.tif", "-o", "out", "--max-memory", limit}}) {
      SCOPED_TRACE(arguments[0] + " --max-memory " + limit);
      const CommandResult result = RunDunecast(arguments);
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_EQ(result.err.rfind("--max-memory: ", 0), 0u) << result.err;
    }
  }
}

}  // namespace
}  // namespace dunecast
