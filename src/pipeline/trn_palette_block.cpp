// The palette block of an 8-bit build: first index, colour count, a packed flag, then the
// palette (768 bytes), Lookup555 (32768) and Lookup565 (65536). Packed, each table is a u32
// length n and n bytes from the block coder (n equal to the table's size when it was kept
// raw); unpacked, each table is its bytes alone.

#include "format/trn_layout.h"
#include "pipeline/trn_writer.h"

namespace dunecast {

namespace {

constexpr size_t kWorkBufferSize = kLookup565Bytes;

static_assert(sizeof(ColorMap::Colors) == kColorsBytes);
static_assert(sizeof(ColorMap::Lookup555) == kLookup555Bytes);
static_assert(sizeof(ColorMap::Lookup565) == kLookup565Bytes);

}  // namespace

bool TrnWriter::WritePaletteBlock(ColorMap& map, bool pack) {
  if (!Words({map.FirstIndex, map.ColorCount})) return false;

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

  if (!Words({pack ? 1u : 0u})) return false;

  const struct {
    const uint8_t* bytes;
    size_t size;
  } tables[] = {{&map.Colors[0][0], sizeof map.Colors},
                {map.Lookup555, sizeof map.Lookup555},
                {map.Lookup565, sizeof map.Lookup565}};
  for (const auto& table : tables) {
    if (!pack) {
      if (!Bytes(table.bytes, table.size)) return false;
      continue;
    }
    const size_t n = coder_.CompressBlock(table.bytes, work, table.size);
    if (!Words({static_cast<uint32_t>(n)}) || !Bytes(work, n)) return false;
  }
  return true;
}

}  // namespace dunecast
