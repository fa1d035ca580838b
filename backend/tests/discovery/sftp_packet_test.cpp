/*
 * Tests the packet layer alone, with no stream or server: encoding requests, checking the frame
 * length, decoding replies and wording a status. Requests are compared as hex with fixed byte
 * strings. Replies come from the builders of the scripted peer, cut down to the part each decoder
 * expects, so a decoder is checked against bytes it did not write itself. Broken replies are made
 * by cutting those packets short or changing their counts.
 */
#include "discovery/sftp_packet.h"

#include <gtest/gtest.h>

#include "discovery/support/scripted_sftp_peer.h"

namespace velmora {
namespace {

using testing::FakeAttrs;
using testing::FakeName;

std::string hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  // The unsigned type matters: where char is signed, a byte such as 0xFF would be negative and the
  // shift would give an index in front of the digits.
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The body of a packet built by the test peer: what follows the length and the type.
std::string body_of(const std::string& packet) { return packet.substr(5); }
// The fields of a reply: what follows the length, the type and the request id.
std::string fields_of(const std::string& packet) { return packet.substr(9); }

// Numbers are big-endian and the length does not count its own four bytes. For the path ".", type
// 1 + id 4 + string length 4 + text 1 gives 0000000a. The init packet has a version where the
// others have an id, so its length is 5. An empty string still sends its length of zero.
TEST(SftpPacketEncoding, RequestsAreLengthTypeIdAndOneString) {
  struct Case {
    std::string packet;
    std::string hex;
  } cases[] = {
      {encode_sftp_init(3), "000000050100000003"},
      {encode_sftp_request(kSftpRealpath, 1, "."), "0000000a1000000001000000012e"},
      {encode_sftp_request(kSftpOpendir, 0x01020304, ""), "000000090b0102030400000000"},
      {encode_sftp_request(kSftpReaddir, 7, "h1"), "0000000b0c00000007000000026831"},
      {encode_sftp_request(kSftpExtended, 2, kSftpLimitsExtension),
       "0000001bc800000002000000126c696d697473406f70656e7373682e636f6d"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.packet), c.hex);
  EXPECT_EQ(hex(SftpPacketWriter(kSftpClose).u64(0x0102030405060708).finish()), "00000009040102030405060708");
}

// The cap itself is allowed: with 1024, a length of 1024 passes and 1025 is refused. A zero length
// is refused too, as there would be no type byte. The explicit sizes in the std::string calls keep
// the zero bytes that a plain literal would end at.
TEST(SftpFrameLength, RefusesEmptyShortAndOversizedFrames) {
  struct Case {
    std::string bytes;
    std::size_t cap;
    std::string error;  // empty: accepted
    std::uint32_t length;
  } cases[] = {
      {std::string("\0\0\0\x05", 4), 1024, "", 5},
      {std::string("\0\0\x04\0", 4), 1024, "", 1024},
      {std::string("\0\0\x04\x01", 4), 1024, "Limit exceeded: packet of 1025 bytes", 0},
      {"\xFF\xFF\xFF\xFF", 1 << 20, "Limit exceeded: packet of 4294967295 bytes", 0},
      {std::string("\0\0\0\0", 4), 1024, "Bad message", 0},
      {std::string("\0\0\x05", 3), 1024, "Bad message", 0},
  };
  for (const auto& c : cases) {
    auto length = sftp_frame_length(c.bytes, c.cap);
    if (c.error.empty()) {
      ASSERT_TRUE(length.ok()) << hex(c.bytes);
      EXPECT_EQ(*length, c.length);
    } else {
      ASSERT_FALSE(length.ok()) << hex(c.bytes);
      EXPECT_EQ(length.error().text(), c.error);
    }
  }
}

TEST(SftpPacketDecoding, ReadsEveryReplyKind) {
  auto version = decode_sftp_version(body_of(testing::version_packet(3, {{"limits@openssh.com", "1"}, {"x@y", "2"}})));
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->version, 3u);
  ASSERT_EQ(version->extensions.size(), 2u);
  EXPECT_EQ(version->extensions[1], (std::pair<std::string, std::string>("x@y", "2")));

  const std::string status_body = body_of(testing::status_packet(9, 2, "No such file"));
  // Decoding has two stages: the first takes off the request id, which any reply carries, and the
  // second reads the remaining fields for the type at hand.
  auto reply = decode_sftp_reply(status_body);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->id, 9u);
  auto status = decode_sftp_status(reply->fields);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->code, 2u);
  EXPECT_EQ(status->message, "No such file");

  // 256 bytes is the longest handle accepted; the test of inconsistent packets below refuses 257.
  EXPECT_EQ(*decode_sftp_handle(fields_of(testing::handle_packet(1, std::string(256, 'h')))), std::string(256, 'h'));

  // Four different values, so that two swapped fields would be noticed.
  auto limits = decode_sftp_limits(fields_of(testing::limits_packet(1, 262144, 261120, 261119, 19995)));
  ASSERT_TRUE(limits.ok());
  EXPECT_EQ(limits->packet_length, 262144u);
  EXPECT_EQ(limits->read_length, 261120u);
  EXPECT_EQ(limits->write_length, 261119u);
  EXPECT_EQ(limits->open_handles, 19995u);
}

TEST(SftpPacketDecoding, AttributesKeepSizePermissionsAndMtimeAndSkipTheRest) {
  struct Case {
    FakeAttrs attrs;
  } cases[] = {
      {{}},
      {{.size = 42}},
      {{.permissions = 040755}},
      {{.mtime = 4294967295u}},
      {{.size = 0xFFFFFFFFFFFFFFFF, .permissions = 0120777, .mtime = 1700000000, .owner = true,
        .extended = {{"a@b", "1"}, {"c@d", std::string("\0\xFF", 2)}}}},
  };
  for (const auto& c : cases) {
    auto names = decode_sftp_names(fields_of(testing::name_packet(1, {{"f", c.attrs}, {"g", {.size = 7}}})));
    ASSERT_TRUE(names.ok());
    ASSERT_EQ(names->size(), 2u);
    const auto& got = (*names)[0].attrs;
    // The optionals themselves are compared: an attribute that was not sent must stay absent and
    // not turn into zero.
    EXPECT_EQ(got.size, c.attrs.size);
    EXPECT_EQ(got.permissions, c.attrs.permissions);
    EXPECT_EQ(got.mtime, c.attrs.mtime);
    // The second entry is read from the right place only when the first was skipped whole.
    EXPECT_EQ((*names)[1].filename, "g");
    EXPECT_EQ((*names)[1].attrs.size, std::optional<std::uint64_t>(7));
  }
}

TEST(SftpPacketDecoding, EveryTruncationIsABadMessage) {
  FakeAttrs full{.size = 1, .permissions = 0100644, .mtime = 2, .owner = true, .extended = {{"k", "v"}}};
  struct Case {
    const char* what;
    std::string fields;
    // The decoders return different types, so each is wrapped in a lambda that keeps only success
    // or the error. Lambdas without captures convert to this plain function pointer.
    Status (*decode)(std::string_view);
  } cases[] = {
      {"name", fields_of(testing::name_packet(1, {{"file", full}})),
       [](std::string_view f) -> Status { auto r = decode_sftp_names(f); return r ? Status() : r.error(); }},
      {"status", fields_of(testing::status_packet(1, 4, "Failure")),
       [](std::string_view f) -> Status { auto r = decode_sftp_status(f); return r ? Status() : r.error(); }},
      {"handle", fields_of(testing::handle_packet(1, "h1")),
       [](std::string_view f) -> Status { auto r = decode_sftp_handle(f); return r ? Status() : r.error(); }},
      {"limits", fields_of(testing::limits_packet(1, 1, 2, 3, 4)),
       [](std::string_view f) -> Status { auto r = decode_sftp_limits(f); return r ? Status() : r.error(); }},
      {"version", body_of(testing::version_packet(3, {{"a", "1"}})),
       [](std::string_view f) -> Status { auto r = decode_sftp_version(f); return r ? Status() : r.error(); }},
  };
  for (const auto& c : cases) {
    // The uncut packet has to decode first, otherwise the failures below could have another cause
    // than the cut.
    ASSERT_TRUE(c.decode(c.fields).ok()) << c.what;
    // A version's extension list may end anywhere between pairs; 4 bytes is the bare version.
    for (std::size_t cut = 0; cut < c.fields.size(); ++cut) {
      // Four bytes are a complete version number followed by no extensions, which is a valid
      // answer. A cut inside a pair must still fail.
      if (std::string_view(c.what) == "version" && cut == 4) continue;
      auto decoded = c.decode(std::string_view(c.fields).substr(0, cut));
      ASSERT_FALSE(decoded.ok()) << c.what << " cut at " << cut;
      EXPECT_EQ(decoded.error().text(), "Bad message");
    }
  }
}

TEST(SftpPacketDecoding, RefusesInconsistentCountsAndLongHandles) {
  // A count far past what the packet holds, and a string length past its end.
  SftpPacketWriter many(kSftpName);
  // The packet holds one full entry while its count claims 4294967295. Decoding has to stop where
  // the bytes end, and the count must not be taken as a size to reserve.
  many.u32(1).u32(0xFFFFFFFF).string("only").string("one").u32(0);
  EXPECT_EQ(decode_sftp_names(fields_of(many.finish())).error().text(), "Bad message");
  SftpPacketWriter long_string(kSftpName);
  // The file name claims 0x7FFFFFFF bytes but only three follow, so the length has to be checked
  // against what is left.
  long_string.u32(1).u32(1).u32(0x7FFFFFFF).raw("abc");
  EXPECT_EQ(decode_sftp_names(fields_of(long_string.finish())).error().text(), "Bad message");
  FakeAttrs endless_extended{.extended = {{"k", "v"}}};
  std::string packet = testing::name_packet(1, {{"f", endless_extended}});
  // Raise the extended count from 1 to 2^32-1 in place: "f", its long name, then flags.
  std::string fields = fields_of(packet);
  // Adds up to 29: the name count (4), "f" with its length (5), the 12-character long name with
  // its length (16) and the flags (4). This holds only because no other attribute is set; a size,
  // for example, would move the extended count by 8.
  std::size_t count_at = 4 + (4 + 1) + (4 + std::string("-rw-r--r-- f").size()) + 4;
  fields.replace(count_at, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(decode_sftp_names(fields).error().text(), "Bad message");

  EXPECT_EQ(decode_sftp_handle(fields_of(testing::handle_packet(1, std::string(257, 'h')))).error().text(),
            "Bad message");
}

TEST(SftpStatusText, NamesTheNineCodesAndNumbersOthers) {
  struct Case {
    std::uint32_t code;
    std::string message;
    std::string text;
  } cases[] = {
      {0, "Success", "Ok: Success"},
      {1, "End of file", "Eof: End of file"},
      {2, "No such file", "No such file: No such file"},
      {3, "denied", "Permission denied: denied"},
      {4, "", "Failure: "},
      {5, "m", "Bad message: m"},
      {6, "m", "No connection: m"},
      {7, "m", "Connection lost: m"},
      {8, "m", "Operation unsupported: m"},
      {42, "odd", "Status 42: odd"},
      {4, "bad \xFF byte", "Failure: bad \xEF\xBF\xBD byte"},
  };
  // An empty server message keeps the colon and the space, as in "Failure: ". An unlisted code is
  // shown by its number, and invalid bytes in the message are replaced so that the text stays
  // UTF-8.
  for (const auto& c : cases) EXPECT_EQ(sftp_status_text({c.code, c.message}), c.text);
}

}  // namespace
}  // namespace velmora
