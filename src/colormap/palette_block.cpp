/*
 * Writes the palette block: the two header words, the packed flag, then the palette and both
 * lookup tables, either raw or each passed through the block coder into a tracked work buffer and
 * written after its length word. A guard hands the buffer back to the map on every return path,
 * failed writes included.
 */
#include "colormap/palette_block.h"

namespace dunecast {

namespace {

constexpr size_t kWorkBufferSize = 65536;

}  // namespace

bool WriteColorMap(ColorMap& map, OutputStream& out, bool pack, BlockCoder& coder) {
  if (!out.WriteU32(map.FirstIndex) || !out.WriteU32(map.ColorCount)) return false;

  // The work buffer counts towards the map's tracked size while it lives.
  uint8_t* work = nullptr;
  if (pack) {
    work = static_cast<uint8_t*>(map.AllocTracked(kWorkBufferSize));
    if (work == nullptr) pack = false;
  }
  struct WorkBuffer {
    ColorMap& map;
    uint8_t* buffer;
    ~WorkBuffer() { map.FreeTracked(buffer); }
  } release{map, work};

  // Written only after the allocation has been tried, so a failed allocation is recorded as flag 0
  // and the blocks follow raw.
  if (!out.WriteU32(pack ? 1 : 0)) return false;

  const struct {
    const uint8_t* bytes;
    size_t size;
  } blocks[] = {{&map.Colors[0][0], sizeof map.Colors},
                {map.Lookup555, sizeof map.Lookup555},
                {map.Lookup565, sizeof map.Lookup565}};
  for (const auto& block : blocks) {
    if (!pack) {
      if (!out.Write(block.bytes, block.size)) return false;
      continue;
    }
    const size_t n = coder.CompressBlock(block.bytes, work, block.size);
    if (!out.WriteU32(static_cast<uint32_t>(n)) || !out.Write(work, n)) return false;
  }
  return true;
}

}  // namespace dunecast
