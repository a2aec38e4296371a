/*
 * Tests BlockDecoder on streams built code by code with PackedStreamWriter, often first checked
 * byte for byte against ReferencePack, then decoded into an output buffer of a chosen capacity.
 * The cases cover worked zero runs, a code that names the entry about to be made, round trips
 * through widenings and resets, the switch to 10 bits after entry 511, refusals whose messages
 * name what broke and where, and DecodeBlockExactly's demand for the full size.
 */
#include "coder/block_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/packed_stream.h"

namespace dunecast {
namespace {

using testing::PackedStreamWriter;
using testing::ReferencePack;

// Every code is written at one width, so with the default 9 this only builds streams that never
// widen; Finish's result starts with the length word the decoder reads.
std::vector<uint8_t> Assemble(const std::vector<uint32_t>& codes, int width = 9) {
  PackedStreamWriter writer;
  for (uint32_t code : codes) writer.Code(code, width);
  return writer.Finish();
}

// Decodes into a block of |capacity| bytes; |output| keeps the decoded bytes.
Result<DecodedStream> DecodeInto(const std::vector<uint8_t>& stream, std::vector<uint8_t>& output,
                                 size_t capacity, uint64_t base = 0) {
  // 0xEE fills the whole capacity so bytes the decoder never wrote do not pass as zeros; on
  // success the buffer is cut to output_size, and on failure it keeps the full capacity.
  output.assign(capacity, 0xEE);
  BlockDecoder decoder;
  Result<DecodedStream> result = decoder.Decode(stream, output, base);
  if (result) output.resize(result->output_size);
  return result;
}

// The coder's worked example: 768 zero bytes are the codes 0, 259, 260, ... 295 (strings of
// 1 to 38 zeros), then 284 (the last 27 zeros) and the end code, 40 codes of 9 bits.
TEST(BlockDecoderTest, DecodesSevenHundredSixtyEightZeros) {
  std::vector<uint32_t> codes = {0};
  for (uint32_t code = 259; code <= 295; ++code) codes.push_back(code);
  codes.push_back(284);
  codes.push_back(256);
  const std::vector<uint8_t> stream = Assemble(codes);
  // 40 codes of 9 bits are 360 bits, or 45 bytes, and the 4-byte length word brings the stream to
  // 49.
  ASSERT_EQ(stream.size(), 49u);
  EXPECT_EQ(stream[0], 49);
  EXPECT_EQ(ReferencePack(std::vector<uint8_t>(768, 0)), stream);

  std::vector<uint8_t> output;
  const Result<DecodedStream> result = DecodeInto(stream, output, 768);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->stream_size, 49u);
  EXPECT_EQ(output, std::vector<uint8_t>(768, 0));
}

TEST(BlockDecoderTest, SmallWorkedExamples) {
  struct Case {
    size_t zeros;
    std::vector<uint32_t> codes;
    size_t stream_size;
  };
  // Sizes are 32 length bits plus 9 per code, rounded up to bytes: 5 codes give 77 bits and 10
  // bytes, 6 give 86 bits and 11, 2 give 50 bits and 7.
  const Case cases[] = {
      {10, {0, 259, 260, 261, 256}, 10},  // 77 bits: as long as the block itself
      {12, {0, 259, 260, 261, 259, 256}, 11},
      {1, {0, 256}, 7},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> stream = Assemble(c.codes);
    EXPECT_EQ(stream.size(), c.stream_size);
    std::vector<uint8_t> output;
    const Result<DecodedStream> result = DecodeInto(stream, output, c.zeros);
    ASSERT_TRUE(result.ok()) << c.zeros << ": " << result.message();
    EXPECT_EQ(output, std::vector<uint8_t>(c.zeros, 0));
  }
}

TEST(BlockDecoderTest, CodeEqualToTheNextEntryRepeatsThePreviousString) {
  // a, b, 259 ("ab"), then 261 before it exists: "ab" plus its own first byte.
  std::vector<uint8_t> output;
  // 'a' then 'b' makes 259 = "ab"; 259 outputs "ab" and makes 260 = "ba"; 261 is the entry being
  // made, "ab" plus 'a', so the output is a, b, ab, aba.
  const Result<DecodedStream> result = DecodeInto(Assemble({'a', 'b', 259, 261, 256}), output, 64);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(std::string(output.begin(), output.end()), "abababa");
}

TEST(BlockDecoderTest, RoundTripsThroughWidthsAndResets) {
  std::mt19937 random(7);
  std::vector<uint8_t> text;
  const std::string words[] = {"dune ", "cast ", "terrain ", "node ", "geometry "};
  while (text.size() < 40000) {
    const std::string& word = words[random() % 5];
    text.insert(text.end(), word.begin(), word.end());
  }
  std::vector<uint8_t> noise(150000);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> ramp(5000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * i / 7);

  // Only the noise block is required to reach a reset; all three must come back unchanged.
  for (const std::vector<uint8_t>* block : {&text, &noise, &ramp}) {
    int resets = 0;
    const std::vector<uint8_t> stream = ReferencePack(*block, &resets);
    if (block == &noise) {
      EXPECT_GE(resets, 1);
    }
    std::vector<uint8_t> output;
    const Result<DecodedStream> result = DecodeInto(stream, output, block->size());
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(output, *block);
  }
}

TEST(BlockDecoderTest, WidensRightAfterCode511) {
  // A block without a repeated pair is all literals; writing the 253rd assigns entry 511, and
  // the coder then sends a 9-bit 257 before its first 10-bit code.
  std::vector<uint8_t> block;
  for (int i = 0; i < 256; ++i) block.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 44; ++i) block.push_back(static_cast<uint8_t>(i * 3));
  PackedStreamWriter writer;
  // The first code written after the second byte makes entry 259, so the 253rd makes 511 and the
  // widen code still goes out at 9 bits.
  for (int i = 0; i < 253; ++i) writer.Code(block[i], 9);
  writer.Code(257, 9);
  for (int i = 253; i < 300; ++i) writer.Code(block[i], 10);
  writer.Code(256, 10);
  const std::vector<uint8_t> stream = writer.Finish();
  EXPECT_EQ(ReferencePack(block), stream);
  std::vector<uint8_t> output;
  const Result<DecodedStream> result = DecodeInto(stream, output, block.size());
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(output, block);
}

TEST(BlockDecoderTest, RefusesBrokenStreamsNamingThePosition) {
  std::vector<uint8_t> zeros768;
  {
    std::vector<uint32_t> codes = {0};
    for (uint32_t code = 259; code <= 295; ++code) codes.push_back(code);
    codes.push_back(284);
    codes.push_back(256);
    zeros768 = Assemble(codes);
  }
  // {1, 2, 256} fill 59 bits, 8 bytes; one extra byte and a length word raised to 9 leave a byte
  // no code covers.
  std::vector<uint8_t> longer_word = Assemble({1, 2, 256});
  longer_word.push_back(0);
  longer_word[0] += 1;
  // The last byte holds 5 padding bits after the end code, and setting its lowest bit breaks the
  // rule that they are zero.
  std::vector<uint8_t> fill_bits = Assemble({1, 2, 256});
  fill_bits.back() |= 1;
  // {1, 256} make a 7-byte stream, so a length word of 200 points past its end.
  std::vector<uint8_t> length_past_block = Assemble({1, 256});
  length_past_block[0] = 200;

  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    size_t capacity;
    std::string message;
  };
  const Case cases[] = {
      {"too short for the length word", {7, 0}, 10, "cannot hold its length word"},
      {"length word past the block", length_past_block, 10, "length word 200 does not fit"},
      {"length word below 4", {3, 0, 0, 0}, 10, "length word 3 does not fit"},
      {"no end code", Assemble({'x', 'y'}), 10, "without its end code"},
      {"entry not yet made", Assemble({'x', 300, 256}), 10, "code 300 at position 5"},
      {"entry first", Assemble({259, 256}), 10, "code 259 at position 4"},
      {"entry right after a reset", Assemble({'x', 'y', 258, 259, 256}), 10, "code 259"},
      {"widen past 15 bits",
       [] {
         PackedStreamWriter w;
         // One widen at each width from 9 to 15 makes seven, and the seventh would take the code
         // width to 16.
         for (int width = 9; width <= 15; ++width) w.Code(257, width);
         w.Code(256, 15);
         return w.Finish();
       }(),
       10, "grows past 15 bits"},
      {"decodes past its block", zeros768, 767, "decodes past its block of 767 bytes"},
      {"length word longer than the codes", longer_word, 10, "length word says 9 bytes"},
      {"fill bits not zero", fill_bits, 10, "fill bits"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> output;
    const Result<DecodedStream> result = DecodeInto(c.stream, output, c.capacity);
    EXPECT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.message().find(c.message), std::string::npos)
        << c.name << ": " << result.message();
  }

  std::vector<uint8_t> output;
  // A capacity of 100 cannot hold the 768 zeros, and base 5000 shows up in the reported stream
  // position.
  const Result<DecodedStream> shifted = DecodeInto(zeros768, output, 100, 5000);
  EXPECT_NE(shifted.message().find("packed stream at position 5000"), std::string::npos)
      << shifted.message();
}

TEST(BlockDecoderTest, DecodeExactlyWantsTheWholeBlock) {
  std::vector<uint8_t> output;
  const std::vector<uint8_t> stream = Assemble({0, 259, 260, 261, 256});
  // The stream decodes to 10 zeros, so only an expected size of 10 is accepted.
  EXPECT_TRUE(DecodeBlockExactly(stream, output, 10).ok());
  const Result<DecodedStream> short_result = DecodeBlockExactly(stream, output, 11);
  EXPECT_FALSE(short_result.ok());
  EXPECT_NE(short_result.message().find("decodes to 10 bytes, expected 11"), std::string::npos);
}

}  // namespace
}  // namespace dunecast
