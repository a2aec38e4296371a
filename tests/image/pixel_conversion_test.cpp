/*
 * Checks ConvertPixels, which rewrites a rectangle of pixels from one layout into another. It is
 * checked against hand-worked single pixels, refused layout pairs, missing colour maps or alpha
 * planes, dithering, a scratch allocation that fails, and pitched or in-place rectangles. The
 * fixture's ColorMap fills its 555 and 565 index tables with i % 251 and i % 241, so an expected
 * index shows which table a conversion looked up. Its Convert helper runs one pixel into a
 * four-byte destination of 0xCD bytes, so any byte written past the pixel shows. A refused
 * conversion is expected to leave the destination exactly as it was.
 */
#include "image/pixel_conversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/sanitizers.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;

// Splits a 16-bit pixel into its two bytes, low byte first, which is how the 16-bit layouts are
// compared here.
Bytes Word(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

class PixelConversionTest : public ::testing::Test {
 protected:
  // The map is built afresh for each test. Entry 5 of Colors gives 10, 20, 30, and the two lookup
  // tables use different moduli so every entry fits a byte and the two tables rarely agree.
  PixelConversionTest() : map_(new ColorMap) {
    map_->Colors[5][0] = 10;
    map_->Colors[5][1] = 20;
    map_->Colors[5][2] = 30;
    for (int i = 0; i < 32768; ++i) map_->Lookup555[i] = static_cast<uint8_t>(i % 251);
    for (int i = 0; i < 65536; ++i) map_->Lookup565[i] = static_cast<uint8_t>(i % 241);
  }

  // Converts one pixel without dithering; the destination starts as 0xCD bytes.
  bool Convert(PixelLayout from, const Bytes& source, PixelLayout to, Bytes* out,
               uint8_t alpha = 255, uint32_t key = kKeyColor, const ColorMap* map = nullptr,
               bool dither = false) {
    // Four bytes cover the widest layout, 8888. The pitch of 1 counts pixels, so it only matters
    // when there is more than one row.
    out->assign(4, 0xCD);
    // A one-byte alpha plane gives the single source pixel its alpha. The threshold of 128 decides
    // the 1555 attribute bit and whether a pixel counts as transparent.
    const uint8_t alpha_plane[1] = {alpha};
    return ConvertPixels(scratch_, {.destination = out->data(),
                                    .source = source.data(),
                                    .width = 1,
                                    .height = 1,
                                    .destination_pitch = 1,
                                    .source_pitch = 1,
                                    .destination_layout = to,
                                    .source_layout = from,
                                    .dither = dither,
                                    .map = map != nullptr ? map : map_.get(),
                                    .alpha_plane = alpha_plane,
                                    .alpha_threshold = 128,
                                    .color_key = key});
  }

  // Colour map that Convert passes unless a test hands in its own.
  ColorMapPtr map_;
  // Scratch for dithered conversions, shared by the calls of one test.
  DitherScratch scratch_;
};

TEST_F(PixelConversionTest, EveryListedPairConvertsOnePixel) {
  struct Case {
    PixelLayout from;
    Bytes source;
    uint8_t alpha;
    PixelLayout to;
    Bytes expected;
  };
  using L = PixelLayout;
  const uint16_t rgb555 = (25 << 10) | (12 << 5) | 6;  // 200, 100, 50
  // In 565 green keeps six bits, so 100 >> 2 = 25, while red and blue stay 25 and 6.
  const uint16_t rgb565 = (25 << 11) | (25 << 5) | 6;
  // Worked rules behind the rows. 555 to 565 doubles green, turning 12 into 24. 8888 to 4444 keeps
  // the top nibble of each byte, so alpha 0xAB with 0x12, 0x34, 0x56 gives 0xA135. Alpha 128 sets
  // the 1555 bit and 127 clears it, and layouts without alpha ignore it. 4444 0x8F84 widens red 15
  // to 30, green 8 to 16 (32 in 565) and blue 4 to 8. 1555 0x0123 has green 9 and blue 3, and 565
  // doubles that green to 18. A transparent pixel becomes the destination's key colour, or 0 in
  // 1555.
  const Case cases[] = {
      {L::k888, {200, 100, 50}, 255, L::k888, {200, 100, 50}},
      {L::k888, {200, 100, 50}, 255, L::k565, Word(rgb565)},
      {L::k888, {200, 100, 50}, 255, L::k555, Word(rgb555)},
      {L::k888, {200, 100, 50}, 255, L::k8, {rgb555 % 251}},
      {L::k565, Word(rgb565), 255, L::k565, Word(rgb565)},
      {L::k565, Word(rgb565), 255, L::k555, Word(rgb555)},
      {L::k565, Word(0xF81F), 255, L::k8, {0xF81F % 241}},
      {L::k555, Word(rgb555), 255, L::k555, Word(rgb555)},
      {L::k555, Word(rgb555), 255, L::k565, Word((25 << 11) | (24 << 5) | 6)},
      {L::k555, Word(0x8000 | rgb555), 255, L::k8, {rgb555 % 251}},  // bit 15 is not colour
      {L::k8, {5}, 255, L::k888, {10, 20, 30}},
      {L::k8, {5}, 255, L::k8, {5}},
      {L::k8888, {0x12, 0x34, 0x56}, 0xAB, L::k4444, Word(0xA135)},
      {L::k8888, {200, 100, 50}, 128, L::k1555, Word(0x8000 | rgb555)},
      {L::k8888, {200, 100, 50}, 127, L::k1555, Word(rgb555)},
      {L::k8888, {200, 100, 50}, 0, L::k888, {200, 100, 50}},
      {L::k8888, {200, 100, 50}, 0, L::k565, Word(rgb565)},
      {L::k8888, {200, 100, 50}, 0, L::k555, Word(rgb555)},
      {L::k8888, {200, 100, 50}, 0, L::k8, {rgb555 % 251}},
      {L::k4444, Word(0x8F84), 255, L::k4444, Word(0x8F84)},
      {L::k4444, Word(0x8F84), 255, L::k1555, Word(0x8000 | (30 << 10) | (16 << 5) | 8)},
      {L::k4444, Word(0x8F84), 255, L::k565, Word((30 << 11) | (32 << 5) | 8)},
      {L::k4444, Word(0x8F84), 255, L::k555, Word((30 << 10) | (16 << 5) | 8)},
      // Alpha nibble 7 is below 128 >> 4: transparent.
      {L::k4444, Word(0x7F84), 255, L::k1555, Word(0)},
      {L::k4444, Word(0x7F84), 255, L::k565, Word(0xF81F)},
      {L::k4444, Word(0x7F84), 255, L::k555, Word(0x7C1F)},
      {L::k1555, Word(0x8123), 255, L::k555, Word(0x0123)},
      {L::k1555, Word(0x0123), 255, L::k555, Word(0x7C1F)},
      {L::k1555, Word(0x8123), 255, L::k565, Word((9 << 6) | 3)},
      {L::k1555, Word(0x0123), 255, L::k565, Word(0xF81F)},
  };
  // Each case gets a fresh 0xCD destination. Only the first expected.size() bytes are compared,
  // and the byte after them must still be 0xCD.
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(Convert(c.from, c.source, c.to, &out, c.alpha))
        << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.expected.size()), c.expected)
        << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
    EXPECT_EQ(out[c.expected.size()], 0xCD) << "wrote past the pixel";
  }
}

// A transparent source pixel is written as the given key 0x102030 in the destination layout.
// Shifting 0x10, 0x20, 0x30 right by 3 gives 2, 4, 6 in 555, and green shifted by 2 gives 8 in
// 565.
TEST_F(PixelConversionTest, ColourKeyIsConvertedToTheDestinationLayout) {
  Bytes out;
  ASSERT_TRUE(Convert(PixelLayout::k1555, Word(0), PixelLayout::k555, &out, 255, 0x102030));
  EXPECT_EQ(out[0] | out[1] << 8, (2 << 10) | (4 << 5) | 6);
  ASSERT_TRUE(Convert(PixelLayout::k4444, Word(0), PixelLayout::k565, &out, 255, 0x102030));
  EXPECT_EQ(out[0] | out[1] << 8, (2 << 11) | (8 << 5) | 6);
}

// Each of these pairs must return false with all four destination bytes still 0xCD, so nothing is
// ever half-converted.
TEST_F(PixelConversionTest, UnsupportedPairsReturnFalseAndLeaveTheDestination) {
  using L = PixelLayout;
  const std::pair<L, L> pairs[] = {
      {L::k555, L::k888}, {L::k565, L::k888},  {L::k888, L::k1555},  {L::k888, L::k4444},
      {L::k8, L::k565},   {L::k8, L::k555},    {L::k1555, L::k8},    {L::k1555, L::k1555},
      {L::k4444, L::k8},  {L::k4444, L::k888}, {L::k8888, L::k8888}, {L::kFif, L::kFif},
      {L::k888, L::kFif}, {L::kNone, L::k888},
  };
  for (const auto& [from, to] : pairs) {
    Bytes out;
    EXPECT_FALSE(Convert(from, {1, 2, 3, 4}, to, &out))
        << static_cast<int>(from) << " -> " << static_cast<int>(to);
    EXPECT_EQ(out, Bytes(4, 0xCD));
  }
}

// The lambda leaves map and alpha_plane unset. Pairs that look colours up in the map, or take
// alpha from the plane, must refuse rather than read through them, with dithering on for the
// palette pairs.
TEST_F(PixelConversionTest, PairsWithoutTheirColourMapOrAlphaPlaneAreRefused) {
  DitherScratch scratch;
  Bytes out(4, 0xCD);
  const uint8_t source[4] = {1, 2, 3, 4};
  // One pixel, with neither a colour map nor an alpha plane.
  const auto one = [&](PixelLayout to, PixelLayout from, bool dither) {
    return PixelConversion{.destination = out.data(),
                           .source = source,
                           .width = 1,
                           .height = 1,
                           .destination_pitch = 1,
                           .source_pitch = 1,
                           .destination_layout = to,
                           .source_layout = from,
                           .dither = dither,
                           .alpha_threshold = 128,
                           .color_key = kKeyColor};
  };
  for (const auto& [from, to] : {std::pair{PixelLayout::k888, PixelLayout::k8},
                                 {PixelLayout::k565, PixelLayout::k8},
                                 {PixelLayout::k555, PixelLayout::k8},
                                 {PixelLayout::k8, PixelLayout::k888}}) {
    EXPECT_FALSE(ConvertPixels(scratch, one(to, from, true)));
  }
  // 8888 to 4444 takes its alpha from the plane, so without one it is refused even undithered.
  EXPECT_FALSE(ConvertPixels(scratch, one(PixelLayout::k4444, PixelLayout::k8888, false)));
  EXPECT_EQ(out, Bytes(4, 0xCD));
}

TEST_F(PixelConversionTest, DitheredConversionsToIndicesUseThePalette) {
  // 12 rounds down to level 8 (1 in 5 bits); with the dither flag the lookup follows the
  // dithered levels rather than the truncated ones.
  Bytes out;
  ASSERT_TRUE(Convert(PixelLayout::k888, {15, 15, 15}, PixelLayout::k8, &out, 255, kKeyColor,
                      nullptr, true));
  // Truncation would give 15 >> 3 = 1 per channel; the dithered level is 2.
  EXPECT_EQ(out[0], ((2 << 10) | (2 << 5) | 2) % 251);
  ASSERT_TRUE(Convert(PixelLayout::k888, {15, 15, 15}, PixelLayout::k8, &out));
  // Undithered, the same pixel uses the truncated level 1 in every channel.
  EXPECT_EQ(out[0], ((1 << 10) | (1 << 5) | 1) % 251);
  // 0x0841 holds red 1, green 2 and blue 1 in 565. Its index comes from the 555 table (the % 251
  // values), with green at 1 in five bits.
  ASSERT_TRUE(Convert(PixelLayout::k565, Word(0x0841), PixelLayout::k8, &out, 255, kKeyColor,
                      nullptr, true));
  EXPECT_EQ(out[0], ((1 << 10) | (1 << 5) | 1) % 251);
  // Bit 15 of the 555 word takes no part in the index.
  ASSERT_TRUE(Convert(PixelLayout::k555, Word(0x8421), PixelLayout::k8, &out, 255, kKeyColor,
                      nullptr, true));
  EXPECT_EQ(out[0], ((1 << 10) | (1 << 5) | 1) % 251);
  // Truncating 13 would give 1, 3, 1; the dithered 565 pixel is 2, 4, 2.
  ASSERT_TRUE(Convert(PixelLayout::k888, {13, 13, 13}, PixelLayout::k565, &out, 255, kKeyColor,
                      nullptr, true));
  EXPECT_EQ(out[0] | out[1] << 8, (2 << 11) | (4 << 5) | 2);
}

// A dither whose scratch cannot be had writes nothing, and the conversion says so: pixels left
// in the source's layout would be read as the destination's. Memory runs out for real, in a
// child whose address space is capped just above what it holds.
TEST_F(PixelConversionTest, ADitherThatCannotRunFailsTheConversion) {
#ifdef DUNECAST_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#else
  constexpr int kWidth = 8 << 20;  // 24 MiB of pixels; the scratch wants 192 MiB
  // Both buffers exist before the fork, so the size the child reads from statm already includes
  // them. The cap then leaves 64 MiB more, less than the scratch needs.
  const Bytes source(3 * static_cast<size_t>(kWidth), 200);
  Bytes destination(3 * static_cast<size_t>(kWidth), 0xCD);
  const pid_t pid = ::fork();
  // In the child, exit status 2 marks a setup failure, 1 a conversion that succeeded or wrote, and
  // 0 the expected refusal. _exit skips the exit handlers the forked copy inherited from the test
  // runner.
  if (pid == 0) {
    long pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(2);
    std::fclose(statm);
    const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (64 << 20);
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    DitherScratch scratch;
    int converted = 0;
    // Every pair, the plain 888 copy included, is asked to dither, so each needs the scratch and
    // must return false.
    for (const auto& [from, to] : {std::pair{PixelLayout::k888, PixelLayout::k888},
                                   {PixelLayout::k888, PixelLayout::k565},
                                   {PixelLayout::k888, PixelLayout::k555},
                                   {PixelLayout::k888, PixelLayout::k8},
                                   {PixelLayout::k555, PixelLayout::k8}}) {
      if (ConvertPixels(scratch, {.destination = destination.data(),
                                  .source = source.data(),
                                  .width = kWidth,
                                  .height = 1,
                                  .destination_pitch = kWidth,
                                  .source_pitch = kWidth,
                                  .destination_layout = to,
                                  .source_layout = from,
                                  .dither = true,
                                  .map = map_.get(),
                                  .alpha_threshold = 128,
                                  .color_key = kKeyColor})) {
        ++converted;
      }
    }
    // A refused dither must not have written even part of the row.
    const bool untouched = destination == Bytes(destination.size(), 0xCD);
    ::_exit(converted == 0 && untouched ? 0 : 1);
  }
  // The parent only reads the child's verdict; a child killed by a signal fails WIFEXITED.
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(PixelConversionTest, InPlaceNarrowingAndPitchedRectangles) {
  // A 2 x 2 region of a 3-wide 888 image converted to 555 in its own buffer, rows 3 pixels
  // apart on both sides.
  Bytes buffer = {8, 16, 24, 32, 40, 48, 1, 1, 1, 56, 64, 72, 80, 88, 96, 2, 2, 2};
  // Source and destination share one buffer. Each 555 word takes two bytes against three for an
  // 888 pixel, and with a pitch of 3 pixels row 1 is read from byte 9 and written from byte 6.
  ASSERT_TRUE(ConvertPixels(scratch_, {.destination = buffer.data(),
                                       .source = buffer.data(),
                                       .width = 2,
                                       .height = 2,
                                       .destination_pitch = 3,
                                       .source_pitch = 3,
                                       .destination_layout = PixelLayout::k555,
                                       .source_layout = PixelLayout::k888,
                                       .color_key = kKeyColor}));
  // Reads 555 pixel n from bytes 2n and 2n + 1. Pixels 2 and 5 lie outside the 2 × 2 region and
  // are not checked.
  auto word = [&](size_t pixel) { return buffer[2 * pixel] | buffer[2 * pixel + 1] << 8; };
  // 8, 16, 24 shifted right by 3 give 1, 2, 3, and the other pixels follow the same way.
  EXPECT_EQ(word(0), (1 << 10) | (2 << 5) | 3);
  EXPECT_EQ(word(1), (4 << 10) | (5 << 5) | 6);
  EXPECT_EQ(word(3), (7 << 10) | (8 << 5) | 9);
  EXPECT_EQ(word(4), (10 << 10) | (11 << 5) | 12);

  // Plain copies honour both pitches and leave the gaps.
  const Bytes source = {1, 2, 9, 3, 4, 9};
  // Two rows of 4 bytes; the last two bytes of each row lie outside the 2-wide region.
  Bytes destination(8, 0xCD);
  ASSERT_TRUE(ConvertPixels(scratch_, {.destination = destination.data(),
                                       .source = source.data(),
                                       .width = 2,
                                       .height = 2,
                                       .destination_pitch = 4,
                                       .source_pitch = 3,
                                       .destination_layout = PixelLayout::k8,
                                       .source_layout = PixelLayout::k8,
                                       .color_key = kKeyColor}));
  // The source's third byte in each row (9) is skipped by its pitch of 3, and the destination gaps
  // keep 0xCD.
  EXPECT_EQ(destination, (Bytes{1, 2, 0xCD, 0xCD, 3, 4, 0xCD, 0xCD}));
}

}  // namespace
}  // namespace dunecast
