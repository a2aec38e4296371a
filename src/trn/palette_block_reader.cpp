// The palette block: FirstIndex, ColorCount, the Packed word, then the colours and the two
// lookup tables, raw or each as a length word and the block coder's output.
//
// A packed table whose length word equals the table's size is either a packed stream of
// exactly that length or the raw table (the coder hands a block back raw when packing does
// not make it smaller). It is taken as packed when the bytes read as a packed stream: its own
// length word equals the stored length and it decodes to exactly the table size, ending with
// the end code. Otherwise it is raw.

#include "base/format.h"
#include "coder/block_decoder.h"
#include "trn/trn_parts.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

Status ReadTable(const ByteView& view, uint64_t* position, bool packed_block, uint32_t size,
                 const char* name, BlockDecoder& decoder, PaletteTable* table) {
  uint64_t at = *position;
  uint32_t stored = size;
  if (packed_block) {
    if (!view.Has(at, 4)) {
      return FailureText(
          TruncatedMessage(view, Format("length word of the %s table", name).c_str(), at, 4));
    }
    stored = view.U32(at);
    at += 4;
    if (stored > size) {
      return FailureText(
          Format("palette block: the %s table at position %llu is stored in %u bytes, more "
                 "than its %u bytes",
                 name, static_cast<ull>(at - 4), stored, size));
    }
  }
  if (!view.Has(at, stored)) {
    return FailureText(TruncatedMessage(view, Format("%s table", name).c_str(), at, stored));
  }
  table->stored = {at, stored};
  table->bytes.assign(size, 0);
  const std::span<const uint8_t> data = view.Span(at, stored);
  if (packed_block && stored <= size) {
    const Result<DecodedStream> decoded = decoder.Decode(data, table->bytes, at);
    const bool decodes = decoded && decoded->stream_size == stored && decoded->output_size == size;
    if (stored < size && !decodes) {
      const std::string why =
          decoded
              ? Format(
                    "packed stream at position %llu decodes to %zu of %u bytes (length "
                    "word %u, stored %u)",
                    static_cast<ull>(at), decoded->output_size, size, decoded->stream_size, stored)
              : decoded.message();
      return Failure("palette block, %s table: %s", name, why.c_str());
    }
    table->length_was_size = stored == size;
    table->packed = decodes;
  }
  if (!table->packed) std::copy(data.begin(), data.end(), table->bytes.begin());
  *position = at + stored;
  return Ok();
}

}  // namespace

Status ReadPaletteBlock(const ByteView& view, uint64_t position, PaletteBlock* palette) {
  palette->position = position;
  if (!view.Has(position, 12)) {
    return FailureText(TruncatedMessage(view, "palette block", position, 12));
  }
  palette->first_index = view.U32(position);
  palette->color_count = view.U32(position + 4);
  palette->packed_flag = view.U32(position + 8);
  if (palette->packed_flag > 1) {
    return FailureText(Format("palette block: Packed word %u at position %llu is neither 0 nor 1",
                              palette->packed_flag, static_cast<ull>(position + 8)));
  }
  const bool packed = palette->packed_flag == 1;
  uint64_t at = position + 12;
  BlockDecoder decoder;
  const struct {
    uint32_t size;
    const char* name;
    PaletteTable* table;
  } tables[] = {{kColorsBytes, "colour", &palette->colors},
                {kLookup555Bytes, "555 lookup", &palette->lookup555},
                {kLookup565Bytes, "565 lookup", &palette->lookup565}};
  for (const auto& table : tables) {
    Status read = ReadTable(view, &at, packed, table.size, table.name, decoder, table.table);
    if (!read) return read;
  }
  palette->end = at;
  return Ok();
}

}  // namespace dunecast
