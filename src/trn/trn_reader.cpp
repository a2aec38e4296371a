#include "trn/trn_reader.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

#include "base/allocation.h"
#include "base/format.h"
#include "base/mapped_file.h"
#include "coder/block_decoder.h"
#include "trn/trn_parts.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

const char* const kSectionNames[kGeometrySections] = {"DeltaIndex", "DeltaOrder", "VertexGrid"};
constexpr uint32_t kSectionBytes[kGeometrySections] = {kDeltaIndexBytes, kDeltaOrderBytes,
                                                       kVertexGridBytes};
// No geometry record is shorter: three section headers and three packed streams, and a
// stream's k-th code gives at most k bytes, so 512, 580 and 4624 bytes take at least 33, 35
// and 97 codes of 9 bits (42, 44 and 114 bytes with the length word).
constexpr uint64_t kSmallestGeometryRecord =
    kGeometrySections * kSectionHeaderBytes + 42 + 44 + 114;
// Records located without decoding are let go in steps of this many bytes.
constexpr uint64_t kReleaseStep = 8 << 20;

Status ReadHeader(const ByteView& view, TrnHeader* header) {
  if (!view.Has(0, kTrnHeaderBytes)) {
    return FailureText(TruncatedMessage(view, "header", 0, kTrnHeaderBytes));
  }
  for (int i = 0; i < 4; ++i) header->magic[i] = view.Span(0, 4)[i];
  if (!std::equal(header->magic.begin(), header->magic.end(), kTrnMagic.begin())) {
    return FailureText(Format(
        "not a terrain file: the bytes at position 0 are %02x %02x %02x %02x, not \"TRN\" and "
        "a zero byte",
        header->magic[0], header->magic[1], header->magic[2], header->magic[3]));
  }
  header->version = view.U32(4);
  header->palette_flag = view.U32(8);
  if (header->palette_flag > 1) {
    return FailureText(
        Format("header: palette flag %u at position 8 is neither 0 nor 1", header->palette_flag));
  }
  return Ok();
}

Status ReadTerrainWords(const ByteView& view, uint64_t position, TerrainWords* words) {
  words->position = position;
  if (!view.Has(position, kTerrainWordsBytes)) {
    return FailureText(TruncatedMessage(view, "terrain words", position, kTerrainWordsBytes));
  }
  words->terrain_type = view.U32(position);
  words->unit_size = view.F32(position + 4);
  words->geometry_count = view.U32(position + 8);
  if (words->terrain_type > kTerrainTiled) {
    return FailureText(
        Format("terrain words: TerrainType %u at position %llu is no terrain type code (0 "
               "to 3)",
               words->terrain_type, static_cast<ull>(position)));
  }
  const uint64_t table = position + kTerrainWordsBytes;
  const uint64_t count = words->geometry_count;
  // Check the claim against the file before anything is allocated for it.
  if (!view.Has(table, 4 * count) ||
      !view.Has(table + 4 * count, count * kSmallestGeometryRecord)) {
    return FailureText(Format(
        "terrain words: GeometryCount %u at position %llu cannot be: its offsets and records "
        "need at least %llu bytes, %llu remain",
        words->geometry_count, static_cast<ull>(position + 8),
        static_cast<ull>(count * (4 + kSmallestGeometryRecord)),
        static_cast<ull>(view.size() - std::min<uint64_t>(view.size(), table))));
  }
  if (!TryGrow([&] { words->geometry_offsets.resize(count); })) {
    return FailureText(Format("terrain words: not enough memory for the offsets of %u geometries",
                              words->geometry_count));
  }
  for (uint64_t i = 0; i < count; ++i) words->geometry_offsets[i] = view.U32(table + 4 * i);
  return Ok();
}

[[maybe_unused]] void UnpackSection(int section, const uint8_t* bytes, GeometryRecord* record) {
  auto u16 = [bytes](size_t at) { return LoadU16(bytes + at); };
  if (section == 0) {
    for (int k = 0; k < kDeltaIndexEntries; ++k) record->delta_index[k] = u16(2 * k);
  } else if (section == 1) {
    for (int k = 0; k < kDeltaOrderEntries; ++k) record->delta_order[k] = u16(2 * k);
  } else {
    for (int v = 0; v < kGridVertices; ++v) {
      TrnVertex& vertex = record->vertices[v];
      const uint64_t at = uint64_t{kVertexRecordBytes} * v;
      vertex.reserved = bytes[at];
      vertex.delta_code = bytes[at + 1];
      vertex.elevation = u16(at + 2);
      vertex.normal_x = LoadF32(bytes + at + 4);
      vertex.normal_y = LoadF32(bytes + at + 8);
      vertex.normal_z = LoadF32(bytes + at + 12);
    }
  }
}

// On a little-endian host a record's arrays are laid out as its sections are in the file, so
// a section is decoded or copied straight into them rather than through a scratch block.
constexpr bool kRecordHasFileLayout =
    std::endian::native == std::endian::little && std::is_trivially_copyable_v<TrnVertex> &&
    sizeof(TrnVertex) == kVertexRecordBytes && offsetof(TrnVertex, delta_code) == 1 &&
    offsetof(TrnVertex, elevation) == 2 && offsetof(TrnVertex, normal_x) == 4 &&
    offsetof(TrnVertex, normal_y) == 8 && offsetof(TrnVertex, normal_z) == 12 &&
    sizeof(GeometryRecord::delta_index) == kDeltaIndexBytes &&
    sizeof(GeometryRecord::delta_order) == kDeltaOrderBytes &&
    sizeof(GeometryRecord::vertices) == kVertexGridBytes;

std::span<uint8_t> SectionBytes(int section, GeometryRecord* record) {
  if (section == 0) {
    return {reinterpret_cast<uint8_t*>(record->delta_index.data()), kDeltaIndexBytes};
  }
  if (section == 1) {
    return {reinterpret_cast<uint8_t*>(record->delta_order.data()), kDeltaOrderBytes};
  }
  return {reinterpret_cast<uint8_t*>(record->vertices.data()), kVertexGridBytes};
}

// Without a decoder only the section words and lengths are checked.
Status ReadGeometryRecord(const ByteView& view, uint32_t number, uint64_t position,
                          BlockDecoder* decoder, std::vector<uint8_t>& scratch,
                          GeometryRecord* record) {
  record->position = position;
  uint64_t at = position;
  for (int s = 0; s < kGeometrySections; ++s) {
    GeometrySection& section = record->sections[s];
    section.position = at;
    // Named only for a message: a sound file has none, and formatting costs time per record.
    const auto name = [&] {
      return Format("geometry %u (record at position %llu), %s section", number,
                    static_cast<ull>(position), kSectionNames[s]);
    };
    if (!view.Has(at, kSectionHeaderBytes)) {
      return FailureText(TruncatedMessage(view, name().c_str(), at, kSectionHeaderBytes));
    }
    section.stored_length = view.U32(at);
    section.unpacked_length = view.U32(at + 4);
    at += kSectionHeaderBytes;
    if (section.unpacked_length != kSectionBytes[s]) {
      return FailureText(Format("%s at position %llu: unpacked length %u, expected %u",
                                name().c_str(), static_cast<ull>(section.position),
                                section.unpacked_length, kSectionBytes[s]));
    }
    if (section.stored_length > section.unpacked_length) {
      return FailureText(
          Format("%s at position %llu: stored length %u is greater than its unpacked "
                 "length %u",
                 name().c_str(), static_cast<ull>(section.position), section.stored_length,
                 section.unpacked_length));
    }
    if (!view.Has(at, section.stored_length)) {
      return FailureText(TruncatedMessage(view, name().c_str(), at, section.stored_length));
    }
    const std::span<const uint8_t> data = view.Span(at, section.stored_length);
    section.packed = section.stored_length < section.unpacked_length;
    if (decoder == nullptr) {
      // Located only.
    } else if (section.packed) {
      std::span<uint8_t> unpacked;
      if constexpr (kRecordHasFileLayout) {
        unpacked = SectionBytes(s, record);
      } else {
        // Grown once, never shrunk: resizing per section would clear bytes the decoder fills.
        if (scratch.size() < section.unpacked_length) scratch.resize(section.unpacked_length);
        unpacked = {scratch.data(), section.unpacked_length};
      }
      const Result<DecodedStream> decoded = decoder->Decode(data, unpacked, at);
      if (!decoded) return Failure("%s: %s", name().c_str(), decoded.message().c_str());
      if (decoded->stream_size != section.stored_length ||
          decoded->output_size != section.unpacked_length) {
        return FailureText(Format(
            "%s: packed stream at position %llu has length word %u and decodes to %zu bytes, "
            "but the section stores %u bytes of %u",
            name().c_str(), static_cast<ull>(at), decoded->stream_size, decoded->output_size,
            section.stored_length, section.unpacked_length));
      }
      if constexpr (!kRecordHasFileLayout) UnpackSection(s, scratch.data(), record);
    } else if constexpr (kRecordHasFileLayout) {
      std::memcpy(SectionBytes(s, record).data(), data.data(), data.size());
    } else {
      UnpackSection(s, data.data(), record);
    }
    at += section.stored_length;
  }
  record->end = at;
  return Ok();
}

}  // namespace

std::string TruncatedMessage(const ByteView& view, const char* what, uint64_t position,
                             uint64_t needed) {
  return Format("truncated file: %s at position %llu needs %llu bytes, the file ends at %llu", what,
                static_cast<ull>(position), static_cast<ull>(needed),
                static_cast<ull>(view.size()));
}

namespace {

Result<TrnFile> ReadTrn(MappedBytes bytes, const TrnReadOptions& options) {
  TrnFile file;
  file.bytes = bytes.bytes;
  file.storage = std::move(bytes.storage);
  file.mapped = bytes.mapped;
  const ByteView view(file.bytes);

  if (Status header = ReadHeader(view, &file.header); !header) return header.error();
  uint64_t position = kTrnHeaderBytes;
  if (file.header.palette_flag == 1) {
    PaletteBlock palette;
    if (Status read = ReadPaletteBlock(view, position, &palette); !read) return read.error();
    position = palette.end;
    file.palette = std::move(palette);
  }
  if (Status words = ReadTerrainWords(view, position, &file.terrain); !words) return words.error();
  position += kTerrainWordsBytes + uint64_t{kGeometryOffsetBytes} * file.terrain.geometry_count;

  // Records are appended as they parse, so that memory follows what the file really holds: a
  // decoded record takes 26 times the smallest one the count was checked against, so nothing
  // is reserved for the count.
  const uint32_t count = file.terrain.geometry_count;
  BlockDecoder decoder;
  std::vector<uint8_t> scratch;
  GeometryRecord located;
  uint64_t released = position;
  // Without decoding, only each record's section heads are read, one or two on every page: the
  // pages come in a step at a time rather than each on its own fault.
  uint64_t populated = position;
  for (uint32_t i = 0; i < count; ++i) {
    if (!options.decode_geometries && position >= populated) {
      populated = std::min<uint64_t>(position + kReleaseStep, file.bytes.size());
      file.PopulatePages(position, populated);
    }
    const bool grown = TryGrow([&] {
      file.geometry_positions.push_back(position);
      if (options.decode_geometries) file.geometries.emplace_back();
    });
    if (!grown) {
      return FailureText(Format("not enough memory for geometry %u of %u (record at position %llu)",
                                i, count, static_cast<ull>(position)));
    }
    GeometryRecord& record = options.decode_geometries ? file.geometries.back() : located;
    Status read = ReadGeometryRecord(
        view, i, position, options.decode_geometries ? &decoder : nullptr, scratch, &record);
    if (!read) return read.error();
    position = record.end;
    if (!options.decode_geometries && position - released >= kReleaseStep) {
      file.ReleasePages(released, position);
      released = position;
    }
  }
  if (!options.decode_geometries) file.ReleasePages(released, position);

  Status texture = ReadTextureBlockAndNodes(view, position, file.terrain.terrain_type,
                                            file.terrain.geometry_count, options.hints,
                                            &file.texture, &file.nodes, &file.node_start);
  if (!texture) return texture.error();
  return file;
}

// Every table the file's counts size is checked against the file first, but a file that is
// sound may still need more memory than the process may have: that is a refusal too.
Result<TrnFile> ReadTrnWithinMemory(MappedBytes bytes, const TrnReadOptions& options) {
  std::optional<Result<TrnFile>> file;
  if (!TryGrow([&] { file.emplace(ReadTrn(std::move(bytes), options)); })) {
    return FailureText("not enough memory to read the file");
  }
  return std::move(*file);
}

}  // namespace

Result<TrnFile> ReadTrnBytes(std::vector<uint8_t> bytes, const TrnReadOptions& options) {
  return ReadTrnWithinMemory(HoldBytes(std::move(bytes)), options);
}

Result<TrnFile> ReadTrnFile(const std::string& path, const TrnReadOptions& options) {
  Result<MappedBytes> bytes = MapFileBytes(path);
  if (!bytes) return bytes.error();
  Result<TrnFile> file = ReadTrnWithinMemory(std::move(*bytes), options);
  if (!file) return FailureText(path + ": " + file.message());
  return file;
}

GeometryReader::GeometryReader(const TrnFile& file)
    : file_(file), decoder_(std::make_unique<BlockDecoder>()) {}

GeometryReader::~GeometryReader() = default;

Status GeometryReader::Read(uint32_t number, GeometryRecord* record) {
  return ReadGeometryRecord(ByteView(file_.bytes), number, file_.geometry_positions.at(number),
                            decoder_.get(), scratch_, record);
}

}  // namespace dunecast
