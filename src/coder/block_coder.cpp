#include "coder/block_coder.h"

#include <cstring>

#include "base/allocation.h"
#include "format/block_codes.h"
#include "format/little_endian.h"

namespace dunecast {

namespace {

// The stamp and key bits of an entry, without its code.
constexpr uint64_t kMatchMask = ~(uint64_t{0x7FFF} << 23);

// Packs codes most significant bit first straight into the destination. The caller checks the
// capacity before every code, so the writer never passes the end of the block.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}

  void Put(uint32_t code, int width) {
    pending_ = (pending_ << width) | code;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      *out_++ = static_cast<uint8_t>(pending_ >> bits_);
    }
  }

  // Fills the last byte with zero bits.
  void Finish() {
    if (bits_ > 0) *out_++ = static_cast<uint8_t>(pending_ << (8 - bits_));
    bits_ = 0;
  }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;  // only the low bits_ bits are still to be stored
  int bits_ = 0;
};

}  // namespace

BlockCoder::BlockCoder() = default;
BlockCoder::~BlockCoder() = default;

bool BlockCoder::EnsureTable() {
  if (table_) return true;
  // Value-initialised: stamp 0 never equals a live generation.
  table_ = TryMakeZeroedArray<Entry>(kTableSize);
  generation_ = 0;
  return table_ != nullptr;
}

void BlockCoder::ResetDictionary() {
  if (++generation_ > kLastGeneration) {
    // The stamps would repeat from here on: clear them once and start over.
    for (int32_t i = 0; i < kTableSize; ++i) table_[i] = 0;
    generation_ = 1;
  }
}

size_t BlockCoder::CompressBlock(const uint8_t* source, uint8_t* destination, size_t size) {
  if (size == 0) return 0;
  if (EnsureTable()) {
    const size_t packed = Pack(source, destination, size);
    if (packed != 0) return packed;
  }
  std::memcpy(destination, source, size);
  return size;
}

size_t BlockCoder::Pack(const uint8_t* source, uint8_t* destination, size_t size) {
  const uint64_t capacity = static_cast<uint64_t>(size) * 8;
  uint64_t used = 8 * kStreamLengthBytes;
  int width = kFirstCodeWidth;
  // Counts the next code against the block's own size before it is written.
  auto fits = [&] {
    used += width;
    return used <= capacity;
  };

  ResetDictionary();
  uint32_t next_code = kFirstEntry;
  uint32_t limit = (1u << kFirstCodeWidth) - 1;
  BitWriter writer(destination + kStreamLengthBytes);
  Entry* const table = table_.get();

  uint32_t prefix = source[0];
  for (size_t k = 1; k < size; ++k) {
    const uint32_t byte = source[k];
    const uint64_t key = byte << 15 | prefix;
    const uint64_t stamped_key = generation_ << kStampShift | key;
    int32_t h = static_cast<int32_t>((byte << 7) ^ prefix);
    const int32_t step = h == 0 ? 1 : kTableSize - h;
    Entry entry = table[h];
    while ((entry >> kStampShift) == generation_ && (entry & kMatchMask) != stamped_key) {
      h -= step;
      if (h < 0) h += kTableSize;
      entry = table[h];
    }
    if ((entry >> kStampShift) == generation_) {
      prefix = static_cast<uint32_t>(entry >> kCodeShift) & 0x7FFF;
      continue;
    }

    table[h] = stamped_key | uint64_t{next_code} << kCodeShift;
    ++next_code;
    if (!fits()) return 0;
    writer.Put(prefix, width);
    prefix = byte;

    if (next_code > kLastEntry) {
      if (!fits()) return 0;
      writer.Put(kCodeReset, width);
      ResetDictionary();
      next_code = kFirstEntry;
      width = kFirstCodeWidth;
      limit = (1u << kFirstCodeWidth) - 1;
    } else if (next_code > limit) {
      if (!fits()) return 0;
      writer.Put(kCodeWiden, width);
      limit = limit * 2 + 1;
      ++width;
    }
  }

  if (!fits()) return 0;
  writer.Put(prefix, width);
  if (!fits()) return 0;
  writer.Put(kCodeEnd, width);
  writer.Finish();

  const uint32_t total = static_cast<uint32_t>((used + 7) / 8);
  StoreU32(destination, total);
  return total;
}

}  // namespace dunecast
