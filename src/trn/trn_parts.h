#pragma once
// Pieces of the .trn reader, one file each: bounded little-endian access to the file's bytes,
// the palette block, the texture block with the search for the node records, and the node
// tree.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "format/little_endian.h"
#include "trn/texture_map_hints.h"
#include "trn/trn_file.h"

namespace dunecast {

class ByteView {
 public:
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const { return bytes_.size(); }
  // True when |length| bytes from |position| lie within the file.
  bool Has(uint64_t position, uint64_t length) const {
    return position <= bytes_.size() && length <= bytes_.size() - position;
  }
  // Callers check Has() first.
  uint32_t U32(uint64_t position) const { return LoadU32(bytes_.data() + position); }
  int32_t I32(uint64_t position) const { return LoadI32(bytes_.data() + position); }
  uint16_t U16(uint64_t position) const { return LoadU16(bytes_.data() + position); }
  float F32(uint64_t position) const { return LoadF32(bytes_.data() + position); }
  std::span<const uint8_t> Span(uint64_t position, uint64_t length) const {
    return bytes_.subspan(position, length);
  }

 private:
  std::span<const uint8_t> bytes_;
};

// "truncated file: <what> at position P needs N bytes, the file ends at E"
std::string TruncatedMessage(const ByteView& view, const char* what, uint64_t position,
                             uint64_t needed);

// The palette block at |position|; sets |end|.
Status ReadPaletteBlock(const ByteView& view, uint64_t position, PaletteBlock* palette);

// Reads the node records from |root_position| to the end of the file. Fails unless they form
// a tree whose records do not overlap and end exactly at the end of the file. |budget|, when
// given, is the number of records the caller still allows to be read; it is reduced by the
// records read, and the read fails when it runs out.
Status ReadNodeTree(const ByteView& view, uint64_t root_position, std::vector<TrnNode>* nodes,
                    uint64_t* budget = nullptr);

// Whether the bytes at |position| can be the root record of a tree: a cheap test that rules
// out almost every wrong position before the tree is parsed.
bool LooksLikeRootRecord(const ByteView& view, uint64_t position, uint32_t geometry_count);

// Reads the texture block at |position| and the node records that follow it.
Status ReadTextureBlockAndNodes(const ByteView& view, uint64_t position, uint32_t terrain_type,
                                uint32_t geometry_count, const TextureMapHints* hints,
                                TextureBlock* texture, std::vector<TrnNode>* nodes,
                                uint64_t* node_start);

}  // namespace dunecast
