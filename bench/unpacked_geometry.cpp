// Writes the geometry sections of a .trn as they are before packing: DeltaIndex, DeltaOrder
// and VertexGrid of every record, in record order, read back with the product's reader. The
// result is what a general-purpose packer is given as the yardstick for a whole build
// (bench/build_vs_lzw.sh).
//
//   unpacked_geometry FILE.trn OUT
#include <array>
#include <cstdio>
#include <string>

#include "format/little_endian.h"
#include "format/trn_layout.h"
#include "trn/trn_reader.h"

namespace {

using dunecast::GeometryRecord;

// The three sections of one record as the writer lays them out.
std::array<uint8_t,
           dunecast::kDeltaIndexBytes + dunecast::kDeltaOrderBytes + dunecast::kVertexGridBytes>
Unpacked(const GeometryRecord& record) {
  std::array<uint8_t,
             dunecast::kDeltaIndexBytes + dunecast::kDeltaOrderBytes + dunecast::kVertexGridBytes>
      bytes;
  uint8_t* p = bytes.data();
  for (uint16_t entry : record.delta_index) p = dunecast::StoreU16(p, entry);
  for (uint16_t entry : record.delta_order) p = dunecast::StoreU16(p, entry);
  for (const dunecast::TrnVertex& vertex : record.vertices) {
    *p++ = vertex.reserved;
    *p++ = vertex.delta_code;
    p = dunecast::StoreU16(p, vertex.elevation);
    p = dunecast::StoreF32(p, vertex.normal_x);
    p = dunecast::StoreF32(p, vertex.normal_y);
    p = dunecast::StoreF32(p, vertex.normal_z);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unpacked_geometry FILE.trn OUT\n");
    return 2;
  }
  const auto file = dunecast::ReadTrnFile(argv[1]);
  if (!file) {
    std::fprintf(stderr, "unpacked_geometry: %s\n", file.message().c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool ok = true;
  for (const GeometryRecord& record : file->geometries) {
    const auto bytes = Unpacked(record);
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "unpacked_geometry: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
