#include "coder/block_decoder.h"

#include <cstring>

#include "base/format.h"
#include "format/block_codes.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

}  // namespace

BlockDecoder::BlockDecoder() : entries_(kCodeLimit) {
  // The literal codes are entries of one byte; their offsets are unused.
  for (uint32_t code = 0; code < 256; ++code) entries_[code] = {0, 1};
}

namespace {

// Codes are packed most significant bit first, so four code bytes read as a big-endian word.
inline uint32_t LoadU32BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// The code of |width| bits at |bit|, most significant bit first. Bytes past the end read as
// zero; they only ever fill bits below the code, which the mask drops.
inline uint32_t CodeAt(const uint8_t* codes, size_t code_bytes, uint64_t bit, int width) {
  const size_t byte = static_cast<size_t>(bit >> 3);
  uint32_t window;
  if (byte + 4 <= code_bytes) {
    window = LoadU32BigEndian(codes + byte);
  } else {
    window = static_cast<uint32_t>(codes[byte]) << 24;
    if (byte + 1 < code_bytes) window |= static_cast<uint32_t>(codes[byte + 1]) << 16;
    if (byte + 2 < code_bytes) window |= static_cast<uint32_t>(codes[byte + 2]) << 8;
  }
  const int shift = 32 - static_cast<int>(bit & 7) - width;
  return (window >> shift) & ((1u << width) - 1);
}

// Most strings are a few bytes long: one fixed 16-byte move is much cheaper than a call to
// memcpy. It may write past the string, into output not yet decoded.
constexpr uint32_t kShortCopy = 16;

// Byte k at index k, and room for a short copy from the last one: a literal code is copied
// like any other string, from here, so the loop does not branch on which kind it has.
struct Literals {
  uint8_t bytes[256 + kShortCopy];
  constexpr Literals() : bytes() {
    for (int k = 0; k < 256; ++k) bytes[k] = static_cast<uint8_t>(k);
  }
};
constexpr Literals kLiterals;

}  // namespace

Result<DecodedStream> BlockDecoder::Decode(std::span<const uint8_t> stream,
                                           std::span<uint8_t> output, uint64_t base_position) {
  DecodedStream result;
  const ull start = base_position;
  if (stream.size() < kStreamLengthBytes) {
    return Failure("packed stream at position %llu: %zu bytes cannot hold its length word", start,
                   stream.size());
  }
  const uint32_t length = LoadU32(stream.data());
  result.stream_size = length;
  if (length < kStreamLengthBytes || length > stream.size()) {
    return Failure(
        "packed stream at position %llu: length word %u does not fit its block of %zu bytes", start,
        length, stream.size());
  }
  const uint8_t* codes = stream.data() + kStreamLengthBytes;
  const size_t code_bytes = length - kStreamLengthBytes;
  const uint64_t bit_count = static_cast<uint64_t>(code_bytes) * 8;
  uint64_t bit = 0;
  // File position of the byte holding the given bit.
  auto position_of = [&](uint64_t at_bit) { return start + kStreamLengthBytes + at_bit / 8; };

  Entry* const entries = entries_.data();
  uint8_t* const out_bytes = output.data();
  const size_t out_size = output.size();
  int width = kFirstCodeWidth;
  uint32_t next_code = kFirstEntry;
  bool have_previous = false;
  Entry previous{};
  size_t out = 0;

  for (;;) {
    const uint64_t code_bit = bit;
    uint32_t code;
    if ((bit >> 3) + 4 <= code_bytes) [[likely]] {
      // Four whole bytes hold any code that starts in the first of them.
      const uint32_t window = LoadU32BigEndian(codes + (bit >> 3));
      code = (window << (bit & 7)) >> (32 - width);
    } else {
      if (bit + width > bit_count) {
        return Failure("packed stream at position %llu: ends at position %llu without its end code",
                       start, static_cast<ull>(start + length));
      }
      code = CodeAt(codes, code_bytes, bit, width);
    }
    bit += width;

    if (code - kCodeEnd < kFirstEntry - kCodeEnd) [[unlikely]] {
      if (code == kCodeEnd) break;
      if (code == kCodeWiden) {
        if (width == kLastCodeWidth) {
          return Failure(
              "packed stream at position %llu: code width grows past %d bits at position %llu",
              start, kLastCodeWidth, static_cast<ull>(position_of(code_bit)));
        }
        ++width;
        continue;
      }
      width = kFirstCodeWidth;  // kCodeReset
      next_code = kFirstEntry;
      have_previous = false;
      continue;
    }

    // Literals and the entries made so far share one path; the entry being made and codes
    // that name nothing are rare.
    Entry string;
    bool repeats_previous = false;
    if (code < next_code) [[likely]] {
      string = entries[code];
    } else if (code == next_code && have_previous) {
      // The entry the coder made while writing the previous code: that string and its own
      // first byte.
      string = {previous.offset, previous.length + 1};
      repeats_previous = true;
    } else {
      return Failure(
          "packed stream at position %llu: code %u at position %llu names no entry (next "
          "entry %u)",
          start, code, static_cast<ull>(position_of(code_bit)), next_code);
    }
    if (have_previous) [[likely]] {
      if (next_code >= kCodeLimit) [[unlikely]] {
        return Failure(
            "packed stream at position %llu: dictionary overflows without a reset at position "
            "%llu",
            start, static_cast<ull>(position_of(code_bit)));
      }
      entries[next_code] = {previous.offset, previous.length + 1};
      ++next_code;
    }
    uint8_t* const to = out_bytes + out;
    const uint8_t* const from = code < 256 ? kLiterals.bytes + code : out_bytes + string.offset;
    if (string.length <= kShortCopy && out_size - out >= kShortCopy) [[likely]] {
      // A string made earlier ends before |to|, so it is read whole before anything is
      // written; the entry being made ends one byte into |to|, the byte that repeats its first.
      std::memmove(to, from, kShortCopy);
      if (repeats_previous) to[string.length - 1] = from[0];
    } else {
      if (string.length > out_size - out) {
        return Failure(
            "packed stream at position %llu: decodes past its block of %zu bytes at position "
            "%llu",
            start, out_size, static_cast<ull>(position_of(code_bit)));
      }
      if (!repeats_previous) {
        std::memcpy(to, from, string.length);
      } else {
        for (uint32_t i = 0; i < string.length; ++i) to[i] = from[i];
      }
    }
    have_previous = true;
    previous = {static_cast<uint32_t>(out), string.length};
    out += string.length;
  }

  result.output_size = out;
  const uint64_t used_bytes = (bit + 7) / 8;
  if (used_bytes != code_bytes) {
    return Failure(
        "packed stream at position %llu: the end code ends the stream at position %llu, but its "
        "length word says %u bytes",
        start, static_cast<ull>(start + kStreamLengthBytes + used_bytes), length);
  }
  if ((bit & 7) != 0 && (codes[code_bytes - 1] & ((1u << (8 - (bit & 7))) - 1)) != 0) {
    return Failure(
        "packed stream at position %llu: fill bits after the end code at "
        "position %llu are not zero",
        start, static_cast<ull>(start + length - 1));
  }
  return result;
}

Result<DecodedStream> DecodeBlockExactly(std::span<const uint8_t> stream,
                                         std::vector<uint8_t>& output, size_t expected_size,
                                         uint64_t base_position) {
  BlockDecoder decoder;
  output.assign(expected_size, 0);
  Result<DecodedStream> result = decoder.Decode(stream, output, base_position);
  if (result && result->output_size != expected_size) {
    return Failure("packed stream at position %llu: decodes to %zu bytes, expected %zu",
                   static_cast<unsigned long long>(base_position), result->output_size,
                   expected_size);
  }
  return result;
}

}  // namespace dunecast
