// Writes the seed corpora of the fuzz targets: seed_generator OUTPUT_DIR makes one folder per
// target below OUTPUT_DIR (emptied first) and fills it with small well-formed inputs. The
// same program always writes the same files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "pipeline/build_driver.h"
#include "trn/trn_file.h"
#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace {

using dunecast::fuzz::AscListing;
using dunecast::fuzz::Bytes;
using dunecast::fuzz::PatternTga;
using dunecast::fuzz::TgaShape;

// Owns one target's seed folder. The constructor empties it, each Add writes one file, and any
// failed write leaves Ok() false for the rest of the folder's life.
class Corpus {
 public:
  Corpus(const std::filesystem::path& root, const std::string& target) : folder_(root / target) {
    // Removing the folder first means seeds left over from an earlier run cannot remain in the
    // corpus.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  void Add(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed write is reported and remembered, but later files are still attempted.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", (folder_ / name).c_str());
      ok_ = false;
    }
  }
  void Add(const std::string& name, const std::string& text) { Add(name, Bytes(text)); }
  bool Ok() const { return ok_; }

 private:
  std::filesystem::path folder_;
  bool ok_ = true;
};

bool WriteTga(const std::filesystem::path& root) {
  Corpus corpus(root, "tga");
  // Two image types times three depths gives six files, such as type10_32.tga. Only the 24-bit
  // ones are stored top-left first, so both row orders are covered.
  for (const uint8_t type : {2, 10}) {
    for (const uint8_t depth : {16, 24, 32}) {
      TgaShape shape;
      shape.image_type = type;
      shape.depth = depth;
      shape.width = 5;
      shape.height = 3;
      shape.top_left = depth == 24;
      corpus.Add("type" + std::to_string(type) + "_" + std::to_string(depth) + ".tga",
                 PatternTga(shape));
    }
  }
  // Puts 4 id bytes and a colour map of 2 entries of 3 bytes each before the pixels.
  TgaShape with_extras;
  with_extras.id_length = 4;
  with_extras.cmap_type = 1;
  with_extras.cmap_length = 2;
  with_extras.cmap_entry_size = 24;
  with_extras.width = 2;
  with_extras.height = 2;
  corpus.Add("id_and_colour_map.tga", PatternTga(with_extras));
  // With width 1 no run packet fits, so each of the 9 rows is one raw packet whose count byte is 1
  // - 0 - 1 = 0.
  TgaShape tall;
  tall.image_type = 10;
  tall.width = 1;
  tall.height = 9;
  corpus.Add("rle_one_column.tga", PatternTga(tall));
  return corpus.Ok();
}

bool WriteAsc(const std::filesystem::path& root) {
  Corpus corpus(root, "asc");
  // The first byte is the target's option byte: ForceEdges, Base and ElevationAtEdge.
  corpus.Add("grid3.asc", std::string(1, '\0') + AscListing(3, 8.0));
  // 0x3F sets ForceEdges to 15, Base to 10 and ElevationAtEdge to 25, on a listing whose rows run
  // north first.
  corpus.Add("grid2_edges.asc", std::string(1, '\x3F') + AscListing(2, 16.0, true));
  // 0x13 gives ForceEdges 3 and Base 10, with no edge elevation, at a spacing of 0.25.
  corpus.Add("grid4_north_first.asc", std::string(1, '\x13') + AscListing(4, 0.25, true));
  // 0x05 gives ForceEdges 5. The text is a compact listing with CRLF endings and an exponent-form
  // value.
  corpus.Add("compact.asc", std::string(1, '\x05') +
                                "Vertices: 4 list: a b c 0 d 0 e 1 a b c 1 d 0 e 2 "
                                "a b c 0 d 1 e 3 a b c 1 d 1 e -4e1\r\n");
  return corpus.Ok();
}

// Places the same g.asc twice, at BaseX 0 and 16, with the second halving the vertical scale. It
// also places one texture map twice, with transforms HV and none.
const char* const kPagedAsc =
    "; PAGED, ASC grids, one map placed twice\n"
    "[ElevationData]\n"
    "TerrainType=PAGED\n"
    "TextureFormat=565\n"
    "ElevationFormat=ASC\n"
    "TotalElevationFiles=2\n"
    "TotalTextureMapFiles=1\n"
    "TotalTexturePlacements=2\n"
    "TotalTargetWidth=32\n"
    "TotalTargetBreadth=16\n"
    "GridResolutionInFeet=10.5\n"
    "VerticalMultiplier=2\n"
    "ElevationAtEdge=3\n"
    "\n"
    "[ElevationFile_1]\n"
    "Name=g.asc\n"
    "Width=16\n"
    "Breadth=16\n"
    "BaseX=0\n"
    "BaseY=0\n"
    "Base=1.5\n"
    "ForceEdges=NS\n"
    "\n"
    "[ElevationFile_2]\n"
    "Name=g.asc\n"
    "Width=16\n"
    "Breadth=16\n"
    "BaseX=16\n"
    "VerticalMultiplier=0.5\n"
    "\n"
    "[TextureMapFile_1]\n"
    "Name=m.tga\n"
    "CoverageInGrids=2\n"
    "PixelsPerGrid=4\n"
    "\n"
    "[TexturePlacement_1]\n"
    "MapId=1\n"
    "XIndex=0\n"
    "YIndex=0\n"
    "Transform=HV\n"
    "\n"
    "[TexturePlacement_2]\n"
    "MapId=1\n"
    "XIndex=1\n"
    "YIndex=0\n"
    "Transform=none\n";

// Opens with the UTF-8 byte order mark and uses CRLF endings, a quoted Name and a backslash in
// TextureMapPath.
const char* const kTrackTga =
    "\xEF\xBB\xBF[ElevationData]\r\n"
    "TerrainType=track\r\n"
    "TextureFormat=888\r\n"
    "ElevationFormat=TGA\r\n"
    "ElevationPath=NONE\r\n"
    "TextureMapPath=maps\\\r\n"
    "TotalElevationFiles=1\r\n"
    "TotalTextureMapFiles=1\r\n"
    "TotalTexturePlacements=0\r\n"
    "TotalTargetWidth=256\r\n"
    "TotalTargetBreadth=256\r\n"
    "[ElevationFile_1]\r\n"
    "Name=\"g.tga\"\r\n"
    "Width=256\r\n"
    "Breadth=256\r\n"
    "[TextureMapFile_1]\r\n"
    "Name=m.tga\r\n"
    "CoverageInGrids=256\r\n"
    "PixelsPerGrid=1\r\n";

// Exercises a lowercase format value, a negative BaseX, a map with zero coverage and pixels per
// grid, and the ShareGeometries and UpPropagateTextures keys.
const char* const kNational =
    "[ElevationData]\n"
    "TerrainType=NATIONAL\n"
    "TextureFormat=8\n"
    "ElevationFormat=asc\n"
    "ElevationPath=maps/\n"
    "TotalElevationFiles=1\n"
    "TotalTextureMapFiles=2\n"
    "TotalTexturePlacements=1\n"
    "TotalTargetWidth=4096\n"
    "TotalTargetBreadth=4096\n"
    "ShareGeometries=0\n"
    "UpPropagateTextures=1\n"
    "[ElevationFile_1]\n"
    "Name=g.asc\n"
    "Width=4096\n"
    "Breadth=4096\n"
    "BaseX=-16\n"
    "BaseY=16384\n"
    "[TextureMapFile_1]\n"
    "Name=m.tga\n"
    "CoverageInGrids=4\n"
    "PixelsPerGrid=2\n"
    "[TextureMapFile_2]\n"
    "Name=ma.tga\n"
    "CoverageInGrids=0\n"
    "PixelsPerGrid=0\n"
    "[TexturePlacement_1]\n"
    "MapId=2\n"
    "XIndex=3\n"
    "YIndex=4\n"
    "Transform=HDH\n";

// Refused early: a bad TerrainType, a size that is no multiple of 16, a non-square map.
const char* const kRefused =
    "# comments of both kinds\n"
    "[ ElevationData ]\n"
    "  TerrainType = BAJA  \n"
    "TextureFormat=FIF\n"
    "ElevationFormat=ASC\n"
    "TotalElevationFiles=1\n"
    "TotalTextureMapFiles=1\n"
    "TotalTexturePlacements=0\n"
    "TotalTargetWidth=48\n"
    "TotalTargetBreadth=40\n"
    "[ElevationFile_1]\n"
    "Name=n.asc\n"
    "[TextureMapFile_1]\n"
    "Name=w.tga\n";

bool WriteTer(const std::filesystem::path& root) {
  Corpus corpus(root, "ter");
  corpus.Add("paged_asc.ter", std::string(kPagedAsc));
  corpus.Add("track_tga.ter", std::string(kTrackTga));
  corpus.Add("national.ter", std::string(kNational));
  corpus.Add("refused.ter", std::string(kRefused));
  return corpus.Ok();
}

bool WriteBlockCoder(const std::filesystem::path& root) {
  Corpus corpus(root, "block_coder");
  // The first byte is the target's mode: 0 takes the rest as the block, 0xA5 makes a long one.
  const auto block = [](std::vector<uint8_t> bytes) {
    // Prepends mode byte 0, so the target takes the remaining bytes as the block unchanged.
    bytes.insert(bytes.begin(), 0);
    return bytes;
  };
  corpus.Add("zeros768.bin", block(std::vector<uint8_t>(768, 0)));
  corpus.Add("zeros10.bin", block(std::vector<uint8_t>(10, 0)));
  corpus.Add("zeros12.bin", block(std::vector<uint8_t>(12, 0)));
  // For k = 0..255, k * 289 / 256 climbs from 0 to 287 in steps of 1 or 2, giving 512 bytes.
  std::vector<uint8_t> delta_index;  // 256 rising u16, as a geometry's first section
  for (unsigned k = 0; k < 256; ++k)
    dunecast::AppendU16(delta_index, static_cast<uint16_t>(k * 289 / 256));
  corpus.Add("delta_index.bin", block(delta_index));
  std::vector<uint8_t> noise;
  uint32_t state = 12345;
  for (int i = 0; i < 600; ++i) {
    // Fixed linear congruential steps, so the 600 bytes are the same on every run; each byte is
    // taken from bits 16..23 of the state.
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(state >> 16));
  }
  corpus.Add("noise600.bin", block(noise));
  corpus.Add("text.bin", block(Bytes(AscListing(4, 1.0))));
  // 0xFF, 0xFF give a length of 65535 * 4 = 262,140 bytes; 3 gives 3 % 16 + 1 = 4 values; 1 makes
  // run_mask 1, so a new value is drawn at 1 step in 2.
  corpus.Add("made_long_passes_reset.bin", std::vector<uint8_t>{0xA5, 0xFF, 0xFF, 3, 1});
  // 0x40, 0x00 give 16384 * 4 = 65,536 bytes; 1 gives 2 values; 9 % 4 = 1 gives the same run rate
  // as above.
  corpus.Add("made_medium_two_letters.bin", std::vector<uint8_t>{0xA5, 0x40, 0x00, 1, 9});
  return corpus.Ok();
}

// Files the build itself writes, from small specifiers beside the fixture files.
bool WriteBuiltTrn(Corpus& corpus) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / "dunecast-fuzz-seeds";
  // Cleared first, and removed again at the end, so fixture files from an earlier run cannot
  // change what these builds read.
  std::filesystem::remove_all(directory);
  for (const auto& file : dunecast::fuzz::SpecifierFixtures()) {
    const std::filesystem::path path = directory / file.name;
    // Some fixture names carry a maps/ folder, which must exist before the file is opened.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()),
               static_cast<std::streamsize>(file.bytes.size()));
  }
  // Five small specifiers: a single leaf, two placements of one grid, a PAGED and a TRACK texture,
  // and a palette build.
  const struct {
    const char* name;
    const char* ter;
  } builds[] = {
      {"leaf_root.trn",
       "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=ASC\n"
       "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
       "TotalTargetWidth=16\nTotalTargetBreadth=16\n"
       "[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n"},
      {"shared_geometry.trn",
       "[ElevationData]\nTerrainType=PAGED\nTextureFormat=555\nElevationFormat=ASC\n"
       "TotalElevationFiles=2\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
       "TotalTargetWidth=32\nTotalTargetBreadth=16\nElevationAtEdge=4\n"
       "[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\nForceEdges=NSEW\n"
       "[ElevationFile_2]\nName=g.asc\nWidth=16\nBreadth=16\nBaseX=16\n"
       "VerticalMultiplier=0.5\n"},
      {"paged_texture.trn",
       "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=ASC\n"
       "TotalElevationFiles=1\nTotalTextureMapFiles=1\nTotalTexturePlacements=1\n"
       "TotalTargetWidth=16\nTotalTargetBreadth=16\n"
       "[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n"
       "[TextureMapFile_1]\nName=m.tga\nCoverageInGrids=8\nPixelsPerGrid=1\n"
       "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n"},
      {"track_texture.trn",
       "[ElevationData]\nTerrainType=TRACK\nTextureFormat=888\nElevationFormat=ASC\n"
       "TotalElevationFiles=1\nTotalTextureMapFiles=1\nTotalTexturePlacements=1\n"
       "TotalTargetWidth=16\nTotalTargetBreadth=16\n"
       "[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n"
       "[TextureMapFile_1]\nName=m.tga\nCoverageInGrids=8\nPixelsPerGrid=1\n"
       "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\nTransform=HV\n"},
      {"track_palette.trn",
       "[ElevationData]\nTerrainType=TRACK\nTextureFormat=8\nElevationFormat=ASC\n"
       "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
       "TotalTargetWidth=16\nTotalTargetBreadth=16\n"
       "[ElevationFile_1]\nName=g.asc\nWidth=16\nBreadth=16\n"
       "[TerrainPalette]\nNumberOfColors=236\nTotalFileSets=1\nFileSet_1=m*.tga\n"},
  };
  bool ok = true;
  for (const auto& build : builds) {
    const std::filesystem::path ter = directory / "seed.ter";
    std::ofstream(ter) << build.ter;
    const std::filesystem::path trn = directory / "seed.trn";
    // Each build reuses seed.ter, and its output is read from seed.trn. Removing that file first
    // means a stale result from the previous build cannot be taken as this build's output.
    std::filesystem::remove(trn);
    // A failed build is reported and skipped, but the remaining builds still run.
    if (!dunecast::ProcessTerrainFile(ter.string())) {
      std::fprintf(stderr, "seed build %s failed\n", build.name);
      ok = false;
      continue;
    }
    std::ifstream in(trn, std::ios::binary);
    corpus.Add(build.name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  std::filesystem::remove_all(directory);
  // Reports only build failures; WriteTrn combines this with the corpus's own write status.
  return ok;
}

// Texture blocks of other shapes, made with the test suite's .trn writer.
void WriteTexturedTrn(Corpus& corpus) {
  using namespace dunecast::testing;
  // Serialises each value with PutU32, four bytes per value.
  const auto words = [](std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) PutU32(bytes, value);
    return bytes;
  };
  // Each byte is seed + i * 7, wrapping modulo 256, so neighbouring bytes differ.
  const auto filled = [](size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  };
  const auto append = [](std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
  };

  TestTrn track = MakeTestTerrain(16, 16, Hills);
  track.terrain_type = dunecast::kTerrainTrack;
  track.nodes[0].texture_map_id = 1;
  track.nodes[0].texture_param = 3;
  track.texture_block = words({2, 0, 8, 8, 3});
  // Four chunks of 8 * 8 * 2 = 128 bytes each, seeded 0, 40, 80 and 120.
  for (uint8_t i = 0; i < 4; ++i) append(track.texture_block, filled(8 * 8 * 2, 40 * i));
  corpus.Add("track_maps.trn", WriteTestTrn(track));

  TestTrn tiled = MakeTestTerrain(16, 16, Hills);
  tiled.terrain_type = dunecast::kTerrainQuarry;
  tiled.nodes[0].texture_map_id = 31;
  tiled.nodes[0].texture_param = 3;
  tiled.texture_block = words({32, 0, 4, 6, 3});
  // For each of the two maps: 16 chunks of 4 * 6 * 2 = 48 bytes, then 16 of 2 * 3 * 2 = 12 bytes,
  // or 1,920 bytes after the header words.
  for (int map = 0; map < 2; ++map) {
    for (int t = 0; t < 16; ++t) append(tiled.texture_block, filled(4 * 6 * 2, map * 16 + t));
    for (int t = 0; t < 16; ++t) append(tiled.texture_block, filled(2 * 3 * 2, 100 + t));
  }
  corpus.Add("quarry_tiles.trn", WriteTestTrn(tiled));

  TestTrn paged = MakeTestTerrain(32, 16, Hills);
  for (TestNode& node : paged.nodes) {
    // Only level-0 nodes get pixels: 16 * 16 * 2 = 512 bytes, seeded from the low byte of
    // origin_x, with texture_param set to that byte count.
    if (node.level != 0) continue;
    node.pixels = filled(16 * 16 * 2, static_cast<uint8_t>(node.origin_x));
    node.texture_param = static_cast<uint32_t>(node.pixels.size());
  }
  corpus.Add("paged_pixels.trn", WriteTestTrn(paged));

  TestTrn unpacked = MakeTestTerrain(16, 16, Hills);
  unpacked.pack_sections = false;
  corpus.Add("unpacked_sections.trn", WriteTestTrn(unpacked));

  // Big counts: maps of no pixels take no bytes, so only their count bounds what the reader
  // and the reports make of them. As many as any file may have, and as many as this file has
  // bytes, which only a file of hundreds of megabytes would pay for.
  TestTrn empty_maps = MakeTestTerrain(256, 208, Hills);
  empty_maps.terrain_type = dunecast::kTerrainTrack;
  empty_maps.texture_block = words({65536, 0, 0, 0, 3});
  std::vector<uint8_t> bytes = WriteTestTrn(empty_maps);
  corpus.Add("track_65536_empty_maps.trn", bytes);
  // The file is read back only to find where its texture block starts. If the read fails, the
  // second variant is simply not written.
  const dunecast::Result<dunecast::TrnFile> read = dunecast::ReadTrnBytes(bytes);
  if (read.ok()) {
    // Overwrites the map-count word at the texture block's position with the file's total byte
    // count.
    SetU32(bytes, read->texture.position, static_cast<uint32_t>(bytes.size()));
    corpus.Add("track_empty_maps_as_many_as_bytes.trn", bytes);
  }
}

bool WriteTrn(const std::filesystem::path& root) {
  Corpus corpus(root, "trn");
  const bool built = WriteBuiltTrn(corpus);
  // Adds to the same folder as the built files and reports no status of its own; its write
  // failures show only through corpus.Ok().
  WriteTexturedTrn(corpus);
  return built && corpus.Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // && stops at the first target that fails, so later folders are not rewritten on that run.
  const bool ok =
      WriteTga(root) && WriteAsc(root) && WriteTer(root) && WriteBlockCoder(root) && WriteTrn(root);
  return ok ? 0 : 1;
}
