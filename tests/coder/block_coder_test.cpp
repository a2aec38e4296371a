#include "coder/block_coder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coder/block_decoder.h"
#include "support/packed_stream_decoder.h"

namespace dunecast {
namespace {

using testing::DecodePackedStream;
using testing::PackedCode;

std::vector<uint8_t> Compress(BlockCoder& coder, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> out(std::max<size_t>(block.size(), 4));
  out.resize(coder.CompressBlock(block.data(), out.data(), block.size()));
  return out;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed, int symbols = 256) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random() % symbols);
  return bytes;
}

// The coder as literally described: an ordered map for the dictionary, cleared on every
// reset, and a bit-by-bit writer. |controls|, when given, gets the source index at which each
// widen or reset code was written.
std::vector<uint8_t> ReferenceCompress(const std::vector<uint8_t>& source,
                                       std::vector<size_t>* controls = nullptr) {
  const size_t size = source.size();
  if (size == 0) return {};
  std::vector<uint8_t> out(std::max<size_t>(size, 4), 0);
  size_t position = 4;
  uint8_t current = 0;
  uint8_t mask = 128;
  int width = 9;
  uint64_t used = 32;
  auto write = [&](uint32_t value) {
    for (int k = width - 1; k >= 0; --k) {
      if ((value >> k) & 1) current |= mask;
      mask >>= 1;
      if (mask == 0) {
        out[position++] = current;
        current = 0;
        mask = 128;
      }
    }
  };
  auto fits = [&] {
    used += width;
    return used <= 8 * size;
  };
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dictionary;
  uint32_t next = 259;
  uint32_t limit = 511;
  uint32_t prefix = source[0];
  for (size_t k = 1; k < size; ++k) {
    const uint8_t b = source[k];
    auto found = dictionary.find({prefix, b});
    if (found != dictionary.end()) {
      prefix = found->second;
      continue;
    }
    dictionary[{prefix, b}] = next++;
    if (!fits()) return source;
    write(prefix);
    prefix = b;
    if (next > limit && controls != nullptr) controls->push_back(k);
    if (next > 32767) {
      if (!fits()) return source;
      write(258);
      dictionary.clear();
      next = 259;
      width = 9;
      limit = 511;
    } else if (next > limit) {
      if (!fits()) return source;
      write(257);
      limit = limit * 2 + 1;
      ++width;
    }
  }
  if (!fits()) return source;
  write(prefix);
  if (!fits()) return source;
  write(256);
  if (mask != 128) out[position++] = current;
  const uint32_t total = static_cast<uint32_t>((used + 7) / 8);
  out[0] = static_cast<uint8_t>(total);
  out[1] = static_cast<uint8_t>(total >> 8);
  out[2] = static_cast<uint8_t>(total >> 16);
  out[3] = static_cast<uint8_t>(total >> 24);
  out.resize(total);
  return out;
}

std::vector<uint32_t> CodesOf(const std::vector<PackedCode>& codes) {
  std::vector<uint32_t> values;
  for (const auto& c : codes) values.push_back(c.code);
  return values;
}

TEST(BlockCoderTest, ZeroRunsPackToTheWorkedExamples) {
  BlockCoder coder;
  // 768 zeros: phrases of 1, 2, ..., 38 zeros, then the known run of 27, then the end.
  const std::vector<uint8_t> zeros(768, 0);
  const auto packed = Compress(coder, zeros);
  ASSERT_EQ(packed.size(), 49u);
  EXPECT_EQ(packed[0], 49);
  EXPECT_EQ(packed[1] | packed[2] | packed[3], 0);
  const auto decoded = DecodePackedStream(packed.data(), packed.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, zeros);
  std::vector<uint32_t> expected{0};
  for (uint32_t code = 259; code <= 295; ++code) expected.push_back(code);
  expected.push_back(284);
  expected.push_back(256);
  EXPECT_EQ(CodesOf(decoded->codes), expected);
  for (const auto& code : decoded->codes) EXPECT_EQ(code.width, 9);
}

TEST(BlockCoderTest, ShortZeroBlocksAtTheRawBoundary) {
  struct Case {
    size_t size;
    size_t result;
    bool packed;
  };
  // 10 zeros fill exactly 10 bytes (77 bits) and are still a packed stream.
  const Case cases[] = {{1, 1, false},  {2, 2, false},  {4, 4, false}, {9, 9, false},
                        {10, 10, true}, {11, 11, true}, {12, 11, true}};
  BlockCoder coder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> zeros(c.size, 0);
    const auto out = Compress(coder, zeros);
    ASSERT_EQ(out.size(), c.result);
    if (!c.packed) {
      EXPECT_EQ(out, zeros);
      continue;
    }
    const auto decoded = DecodePackedStream(out.data(), out.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, zeros);
  }
  const std::vector<uint8_t> ten(10, 0);
  const auto decoded = DecodePackedStream(Compress(coder, ten).data(), 10);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(CodesOf(decoded->codes), (std::vector<uint32_t>{0, 259, 260, 261, 256}));
}

TEST(BlockCoderTest, RandomBlocksComeBackRaw) {
  BlockCoder coder;
  for (size_t size : {512u, 580u, 4624u}) {
    const auto block = RandomBytes(size, static_cast<uint32_t>(size));
    EXPECT_EQ(Compress(coder, block), block);
  }
}

TEST(BlockCoderTest, WidensAfterCode511) {
  BlockCoder coder;
  // Runs of zeros assign one code per phrase: code 511 is the 253rd.
  const std::vector<uint8_t> zeros(40000, 0);
  const auto packed = Compress(coder, zeros);
  const auto decoded = DecodePackedStream(packed.data(), packed.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, zeros);
  const auto& codes = decoded->codes;
  ASSERT_GT(codes.size(), 256u);
  for (size_t k = 0; k < 253; ++k) {
    EXPECT_NE(codes[k].code, 257u);
    EXPECT_EQ(codes[k].width, 9);
  }
  EXPECT_EQ(codes[253].code, 257u);
  EXPECT_EQ(codes[253].width, 9);
  EXPECT_EQ(codes[254].width, 10);
}

TEST(BlockCoderTest, ResetsAfterCode32767AndGoesOnAtNineBits) {
  BlockCoder coder;
  // Four symbols: new phrases on almost every code, yet the block still shrinks.
  const auto block = RandomBytes(400000, 7, 4);
  const auto packed = Compress(coder, block);
  ASSERT_LT(packed.size(), block.size());
  const auto decoded = DecodePackedStream(packed.data(), packed.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, block);

  // Data codes 1 to 32509 since the start assign codes 259 to 32767.
  const auto& codes = decoded->codes;
  size_t data_codes = 0;
  size_t k = 0;
  for (; k < codes.size() && data_codes < 32509; ++k) {
    if (codes[k].code != 257) ++data_codes;
    ASSERT_NE(codes[k].code, 258u);
  }
  ASSERT_LT(k + 1, codes.size());
  EXPECT_EQ(codes[k].code, 258u);
  EXPECT_EQ(codes[k].width, 15);
  EXPECT_EQ(codes[k + 1].width, 9);
  EXPECT_LT(codes[k + 1].code, 256u);  // the prefix after a reset is the single byte read last
}

TEST(BlockCoderTest, MatchesTheLiteralCoderAndRepeatsItself) {
  std::vector<std::vector<uint8_t>> blocks;
  blocks.push_back(std::vector<uint8_t>(768, 0));
  blocks.push_back(RandomBytes(4624, 1, 4));
  blocks.push_back(RandomBytes(4624, 2, 16));
  blocks.push_back(RandomBytes(580, 3, 64));  // close to the raw boundary
  blocks.push_back(RandomBytes(400000, 7, 4));
  std::vector<uint8_t> ramp(4624);
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<uint8_t>((k / 16) ^ (k % 7));
  blocks.push_back(ramp);

  BlockCoder coder;
  std::vector<std::vector<uint8_t>> first;
  for (const auto& block : blocks) {
    first.push_back(Compress(coder, block));
    EXPECT_EQ(first.back(), ReferenceCompress(block));
  }
  // Whatever was packed in between, a block packs to the same bytes again.
  for (size_t k = blocks.size(); k-- > 0;) EXPECT_EQ(Compress(coder, blocks[k]), first[k]);
}

// Every length at which the stream changes shape: the raw boundary of tiny blocks, and one
// byte either side of each widening and of the reset, for inputs that make entries at
// different rates. Each stream also unpacks to its block, and no corruption of it makes the
// decoder step outside its buffers (run under the sanitizers).
TEST(BlockCoderTest, MatchesTheLiteralCoderAroundEveryWidthChangeAndReset) {
  std::vector<uint8_t> text;
  {
    std::mt19937 random(11);
    const std::string words[] = {"dune ", "cast ", "terrain ", "node ", "geometry "};
    while (text.size() < 300000) {
      const std::string& word = words[random() % 5];
      text.insert(text.end(), word.begin(), word.end());
    }
  }
  struct Source {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Source sources[] = {
      {"4 symbols", RandomBytes(200000, 21, 4)}, {"16 symbols", RandomBytes(120000, 22, 16)},
      {"256 symbols", RandomBytes(70000, 23)},   {"words", text},
      {"zeros", std::vector<uint8_t>(40000, 0)},
  };

  BlockCoder coder;
  BlockDecoder decoder;
  std::mt19937 corrupt(5);
  size_t streams_with_reset = 0;
  for (const Source& source : sources) {
    std::vector<size_t> controls;
    ReferenceCompress(source.bytes, &controls);
    std::vector<size_t> sizes = {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 64, 512, 580, 4624};
    for (size_t at : controls) {
      for (size_t size : {at, at + 1, at + 2}) sizes.push_back(size);
    }
    for (size_t size : sizes) {
      if (size > source.bytes.size()) continue;
      SCOPED_TRACE(std::string(source.name) + ", " + std::to_string(size) + " bytes");
      const std::vector<uint8_t> block(source.bytes.begin(), source.bytes.begin() + size);
      std::vector<size_t> block_controls;
      const std::vector<uint8_t> expected = ReferenceCompress(block, &block_controls);
      std::vector<uint8_t> packed = Compress(coder, block);
      ASSERT_EQ(packed, expected);
      if (packed.size() == block.size() && packed == block) continue;  // raw

      std::vector<uint8_t> output(block.size());
      const Result<DecodedStream> decoded = decoder.Decode(packed, output);
      ASSERT_TRUE(decoded.ok()) << decoded.message();
      ASSERT_EQ(decoded->output_size, block.size());
      EXPECT_EQ(output, block);
      if (block_controls.size() > 6) ++streams_with_reset;

      for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> broken = packed;
        broken[4 + corrupt() % (broken.size() - 4)] ^= static_cast<uint8_t>(1 + corrupt() % 255);
        const size_t capacity = k % 2 == 0 ? block.size() : 1 + corrupt() % block.size();
        std::vector<uint8_t> into(capacity);
        (void)decoder.Decode(broken, into);
      }
    }
  }
  // The sources reach the reset: six widenings, then the reset code.
  EXPECT_GT(streams_with_reset, 0u);
}

}  // namespace
}  // namespace dunecast
