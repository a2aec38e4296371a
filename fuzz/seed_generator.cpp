// Writes the seed corpora of the fuzz targets: seed_generator OUTPUT_DIR makes one folder per
// target below OUTPUT_DIR (emptied first) and fills it with small well-formed inputs. The
// same program always writes the same files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"

namespace {

using dunecast::fuzz::AscListing;
using dunecast::fuzz::Bytes;
using dunecast::fuzz::PatternTga;
using dunecast::fuzz::TgaShape;

class Corpus {
 public:
  Corpus(const std::filesystem::path& root, const std::string& target) : folder_(root / target) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  void Add(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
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
  TgaShape with_extras;
  with_extras.id_length = 4;
  with_extras.cmap_type = 1;
  with_extras.cmap_length = 2;
  with_extras.cmap_entry_size = 24;
  with_extras.width = 2;
  with_extras.height = 2;
  corpus.Add("id_and_colour_map.tga", PatternTga(with_extras));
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
  corpus.Add("grid2_edges.asc", std::string(1, '\x3F') + AscListing(2, 16.0, true));
  corpus.Add("grid4_north_first.asc", std::string(1, '\x13') + AscListing(4, 0.25, true));
  corpus.Add("compact.asc", std::string(1, '\x05') +
                                "Vertices: 4 list: a b c 0 d 0 e 1 a b c 1 d 0 e 2 "
                                "a b c 0 d 1 e 3 a b c 1 d 1 e -4e1\r\n");
  return corpus.Ok();
}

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
  // The first byte is the target's mode: 0 takes the rest as the block, 1 makes a long block.
  const auto block = [](std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), 0);
    return bytes;
  };
  corpus.Add("zeros768.bin", block(std::vector<uint8_t>(768, 0)));
  corpus.Add("zeros10.bin", block(std::vector<uint8_t>(10, 0)));
  corpus.Add("zeros12.bin", block(std::vector<uint8_t>(12, 0)));
  std::vector<uint8_t> delta_index;  // 256 rising u16, as a geometry's first section
  for (unsigned k = 0; k < 256; ++k) dunecast::fuzz::PutU16(delta_index, k * 289 / 256);
  corpus.Add("delta_index.bin", block(delta_index));
  std::vector<uint8_t> noise;
  uint32_t state = 12345;
  for (int i = 0; i < 600; ++i) {
    state = state * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(state >> 16));
  }
  corpus.Add("noise600.bin", block(noise));
  corpus.Add("text.bin", block(Bytes(AscListing(4, 1.0))));
  corpus.Add("made_long_passes_reset.bin", std::vector<uint8_t>{1, 0xFF, 0xFF, 3, 1});
  corpus.Add("made_medium_two_letters.bin", std::vector<uint8_t>{1, 0x40, 0x00, 1, 9});
  return corpus.Ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const bool ok = WriteTga(root) && WriteAsc(root) && WriteTer(root) && WriteBlockCoder(root);
  return ok ? 0 : 1;
}
