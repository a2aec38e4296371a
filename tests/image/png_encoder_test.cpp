/*
 * Checks that EncodePng output decodes, through the test PNG reader, to the same width, height and
 * RGB bytes at compression levels -1, 0, 1 and 9. A picture with no pixels, or with a byte count
 * other than width × height × 3, must be refused.
 */
#include "image/png_encoder.h"

#include <gtest/gtest.h>

#include "support/png_reader.h"

namespace dunecast {
namespace {

TEST(PngEncoderTest, PicturesDecodeToTheirPixelsAtEveryLevel) {
  RgbImage image{3, 2, {}};
  for (int i = 0; i < 18; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 14 + 1));
  for (int level : {-1, 0, 1, 9}) {
    SCOPED_TRACE(level);
    const Result<std::vector<uint8_t>> png = EncodePng(image, PngOptions{level});
    ASSERT_TRUE(png.ok()) << png.message();
    const std::optional<RgbImage> decoded = testing::DecodePng(*png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 3);
    EXPECT_EQ(decoded->height, 2);
    EXPECT_EQ(decoded->rgb, image.rgb);
  }
}

TEST(PngEncoderTest, RefusesPicturesWhosePixelsDoNotFit) {
  EXPECT_FALSE(EncodePng(RgbImage{0, 0, {}}).ok());
  // A 2 × 2 picture needs 2 × 2 × 3 = 12 bytes, so 11 is refused with this message.
  EXPECT_EQ(EncodePng(RgbImage{2, 2, std::vector<uint8_t>(11)}).message(),
            "cannot encode a 2 x 2 picture with 11 bytes as PNG");
}

}  // namespace
}  // namespace dunecast
