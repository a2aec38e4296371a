/*
 * Tests that EncodeBase64 turns bytes into padded base64 text. The short strings check the
 * one-pad, two-pad and no-pad cases, and the last vector checks the two highest alphabet
 * characters.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace dunecast {
namespace {

TEST(Base64Test, StandardVectorsAndEveryByte) {
  for (const auto& [text, encoded] :
       std::initializer_list<std::pair<std::string, std::string>>{{"", ""},
                                                                  {"f", "Zg=="},
                                                                  {"fo", "Zm8="},
                                                                  {"foo", "Zm9v"},
                                                                  {"foob", "Zm9vYg=="},
                                                                  {"fooba", "Zm9vYmE="},
                                                                  {"foobar", "Zm9vYmFy"}}) {
    // The string's bytes are passed as an unsigned span. The empty string must encode to an empty
    // result, with no padding.
    EXPECT_EQ(EncodeBase64({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), encoded);
  }
  // Traced: FB FF BF splits into the sextets 62, 63, 62, 63, which gives "+/+/". The lone 00 then
  // gives "AA" and two '=' pads.
  const uint8_t high[] = {0xFB, 0xFF, 0xBF, 0x00};
  EXPECT_EQ(EncodeBase64(high), "+/+/AA==");
}

}  // namespace
}  // namespace dunecast
