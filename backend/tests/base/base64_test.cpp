/*
 * Checks both base64 alphabets by round trips, known texts and malformed input, which must decode
 * to nothing rather than to a best guess.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Base64, BothFormsRoundTripEveryLength) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << i;
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << i;
    // Lengths 0 to 39 cover every remainder modulo 3, and the products wrap past 255 (7 * 37 = 259
    // becomes 3).
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("any carnal pleas"), "YW55IGNhcm5hbCBwbGVhcw==");
}

TEST(Base64, OnlyTheCanonicalFormDecodes) {
  for (const char* bad : {"YW55IGNhcm5hbCBwbGVhcw", "YW55IGNhcm5hbCBwbGVhcw=", "YW55=GNh", "YW5 5", "YW5-",
                          "YW55IGNhcm5hbCBwbGVhcx==", "YQ=a", "Y===", "===="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(base64_decode(""), "");
  EXPECT_EQ(base64_decode("YQ=="), "a");
}

TEST(Base64Url, UsesTheUrlSafeAlphabetWithoutPadding) {
  EXPECT_EQ(base64url_encode("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(base64url_encode("a"), "YQ");
  // In "YR" the R is 010001: its last four bits belong to no byte and must be zero, as in "YQ".
  for (const char* bad : {"YQ==", "++++", "////", "Y", "YR", "YW5 5"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(base64url_decode("-_-_"), "\xfb\xff\xbf");
}

}  // namespace
}  // namespace velmora
