/*
 * Pins the SSH wire encoding in both directions: numbers are four bytes, strings carry their
 * length in front, and a reader that runs short gives nothing and stays where it was.
 */
#include "ssh/wire.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Wire, WritesLengthsMostSignificantByteFirst) {
  EXPECT_EQ(wire_u32(0x01020304), std::string("\x01\x02\x03\x04", 4));
  // The explicit sizes keep the zero bytes, at which a plain literal would end. Here it is four
  // length bytes and two of text, six in all.
  EXPECT_EQ(ssh_string("ab"), std::string("\0\0\0\2ab", 6));
  EXPECT_EQ(ssh_string(""), std::string("\0\0\0\0", 4));
}

TEST(Wire, ReadsFieldsInOrderAndNothingPastTheEnd) {
  std::string bytes = wire_u32(0xFFFFFFFE) + ssh_string("key") + ssh_string("") + std::string("\0\0\0\3ab", 6);
  WireReader reader(bytes);
  EXPECT_EQ(reader.u32(), 0xFFFFFFFEu);
  EXPECT_EQ(reader.string(), "key");
  EXPECT_EQ(reader.string(), "");
  EXPECT_EQ(reader.string(), std::nullopt);  // says 3 bytes, holds 2
  EXPECT_EQ(reader.u32(), 3u);               // a short string consumes nothing
  EXPECT_EQ(reader.u32(), std::nullopt);

  // Zero, one and three bytes are all too few for the four-byte number that both kinds of field
  // begin with.
  for (std::string_view short_field : {std::string_view(), std::string_view("\0", 1), std::string_view("\0\0\0", 3)}) {
    EXPECT_EQ(WireReader(short_field).u32(), std::nullopt);
    EXPECT_EQ(WireReader(short_field).string(), std::nullopt);
  }
  // A length near 2^32 must not wrap around the bounds check.
  EXPECT_EQ(WireReader(std::string("\xFF\xFF\xFF\xFFxyz")).string(), std::nullopt);
}

}  // namespace
}  // namespace velmora
