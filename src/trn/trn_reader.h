#pragma once
// Reads a whole .trn file into a TrnFile. Errors are values: a failed read gives a message
// that names the file position of the fault; corrupt input never crashes, hangs or makes the
// reader allocate more than the file can hold.
//
// The texture block of TRACK and NATIONAL terrains does not always say how long it is: a map
// bordered into tiles is written wider than its size words say. The reader then tries the
// lengths the layout allows, and takes the first one after which the node records parse as a
// tree that ends exactly at the end of the file. A .ter file, when given, names the maps, so
// that maps of different sizes can be told apart too; it is never needed otherwise.

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "trn/texture_map_hints.h"
#include "trn/trn_file.h"

namespace dunecast {

struct TrnReadOptions {
  // Optional: what the specifier the file was built from says about its texture maps.
  const TextureMapHints* hints = nullptr;
  // False: geometry records are located and their section lengths checked, but their packed
  // streams are neither decoded nor kept (TrnFile::geometries stays empty). A caller that
  // needs them decodes each with a GeometryReader, which reports a corrupt stream with the
  // message this reader gives it.
  bool decode_geometries = true;
};

// The file, or the message of the first fault found (ReadTrnFile's names the path first).
Result<TrnFile> ReadTrnBytes(std::vector<uint8_t> bytes, const TrnReadOptions& options = {});
Result<TrnFile> ReadTrnFile(const std::string& path, const TrnReadOptions& options = {});

class BlockDecoder;

// Decodes one geometry record at a time from a file read with or without its geometries; one
// reader per thread.
class GeometryReader {
 public:
  explicit GeometryReader(const TrnFile& file);
  ~GeometryReader();
  GeometryReader(const GeometryReader&) = delete;
  GeometryReader& operator=(const GeometryReader&) = delete;

  // The record numbered |number| (below file.geometry_positions.size()), or the message a
  // full read gives its first fault (without the path).
  Status Read(uint32_t number, GeometryRecord* record);

 private:
  const TrnFile& file_;
  std::unique_ptr<BlockDecoder> decoder_;
  std::vector<uint8_t> scratch_;
};

}  // namespace dunecast
