/*
 * Checks SHA-256 against the standard digests of the empty text, "abc" and the 448-bit message.
 * The million-'a' message fed to Sha256::Update in uneven pieces must give the same digest as a
 * single Sha256Hex call.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dunecast {
namespace {

std::string HexOf(const std::string& text) {
  // The string's characters are viewed as the byte span that Sha256Hex takes.
  return Sha256Hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(Sha256Test, StandardVectors) {
  EXPECT_EQ(HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256Test, PiecewiseUpdatesMatchOneShot) {
  // A million 'a', fed in uneven pieces that cross block boundaries.
  const std::string million(1000000, 'a');
  Sha256 hash;
  size_t done = 0;
  // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, always between 1 and 1000. They
  // therefore fall across the 64-byte block boundaries at many offsets.
  for (size_t piece = 1; done < million.size(); piece = piece * 3 % 1000 + 1) {
    // The last piece is cut to what remains.
    const size_t take = std::min(piece, million.size() - done);
    hash.Update(million.data() + done, take);
    done += take;
  }
  const auto digest = hash.Finish();
  std::string hex;
  for (uint8_t byte : digest) {
    static const char kDigits[] = "0123456789abcdef";
    // Writes the high nibble, then the low one, in lowercase to match Sha256Hex.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  EXPECT_EQ(hex, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(HexOf(million), hex);
}

}  // namespace
}  // namespace dunecast
