/*
 * Encodes requests through a writer that appends big-endian fields, and decodes answers through a
 * reader that consumes a view from the front. An incoming packet's length is checked first; a
 * reply's body then loses its id, and the remaining fields go to the decoder for its type, while a
 * version body carries no id and is decoded directly. The reader reports a missing field as
 * nothing, which the decoders turn into "Bad message". Strings from the reader are views into the
 * caller's buffer, so decoders that return text copy it.
 */
#include "discovery/sftp_packet.h"

#include "base/text.h"
#include "base/utf8.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxHandleLength = 256;

constexpr std::uint32_t kAttrSize = 0x1;
constexpr std::uint32_t kAttrUidGid = 0x2;
constexpr std::uint32_t kAttrPermissions = 0x4;
constexpr std::uint32_t kAttrAcModTime = 0x8;
constexpr std::uint32_t kAttrExtended = 0x80000000;

Error bad_message() { return Error("Bad message"); }

void put_u32(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

// Iterating as unsigned char matters: a signed byte from 0x80 up would be sign-extended and set
// all the higher bits. The bytes 00 00 01 02 give 258. More than eight bytes would push the first
// ones out of the value.
std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (unsigned char byte : bytes) value = (value << 8) | byte;
  return value;
}

// Skips `count` pairs of strings; false when the packet ends first.
bool skip_string_pairs(SftpPacketReader& reader, std::uint32_t count) {
  // The count comes from the packet and may be huge, but each pair takes at least eight bytes for
  // its two lengths, so the loop ends once the packet is used up.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!reader.string() || !reader.string()) return false;
  }
  return true;
}

}  // namespace

// Four zero bytes hold the place of the length, so finish() can overwrite them without moving the
// type and the fields behind them.
SftpPacketWriter::SftpPacketWriter(std::uint8_t type) : bytes_(4, '\0') { bytes_ += static_cast<char>(type); }

SftpPacketWriter& SftpPacketWriter::u32(std::uint32_t value) {
  put_u32(bytes_, value);
  return *this;
}

SftpPacketWriter& SftpPacketWriter::u64(std::uint64_t value) {
  put_u32(bytes_, static_cast<std::uint32_t>(value >> 32));
  put_u32(bytes_, static_cast<std::uint32_t>(value));
  return *this;
}

SftpPacketWriter& SftpPacketWriter::string(std::string_view bytes) {
  put_u32(bytes_, static_cast<std::uint32_t>(bytes.size()));
  bytes_.append(bytes);
  return *this;
}

SftpPacketWriter& SftpPacketWriter::raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

std::string SftpPacketWriter::finish() {
  std::string length;
  // The length leaves out its own four bytes: an INIT packet is 4 + 1 + 4 = 9 bytes long and
  // announces 5.
  put_u32(length, static_cast<std::uint32_t>(bytes_.size() - 4));
  bytes_.replace(0, 4, length);
  return std::move(bytes_);
}

std::optional<std::uint8_t> SftpPacketReader::u8() {
  if (rest_.empty()) return std::nullopt;
  auto value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return value;
}

std::optional<std::uint32_t> SftpPacketReader::u32() {
  if (rest_.size() < 4) return std::nullopt;
  auto value = static_cast<std::uint32_t>(big_endian(rest_.substr(0, 4)));
  rest_.remove_prefix(4);
  return value;
}

std::optional<std::uint64_t> SftpPacketReader::u64() {
  if (rest_.size() < 8) return std::nullopt;
  auto value = big_endian(rest_.substr(0, 8));
  rest_.remove_prefix(8);
  return value;
}

std::optional<std::string_view> SftpPacketReader::string() {
  // A failed read must consume nothing, so the position is kept to put the length prefix back when
  // the announced bytes are not all there. With a length of 10 and 6 bytes behind it, the reader
  // ends up where it began.
  auto saved = rest_;
  auto length = u32();
  if (!length || *length > rest_.size()) {
    rest_ = saved;
    return std::nullopt;
  }
  auto value = rest_.substr(0, *length);
  rest_.remove_prefix(*length);
  return value;
}

std::string encode_sftp_init(std::uint32_t version) {
  return SftpPacketWriter(kSftpInit).u32(version).finish();
}

std::string encode_sftp_request(std::uint8_t type, std::uint32_t id, std::string_view text) {
  return SftpPacketWriter(type).u32(id).string(text).finish();
}

Result<std::uint32_t> sftp_frame_length(std::string_view four_bytes, std::size_t cap) {
  if (four_bytes.size() != 4) return bad_message();
  auto length = static_cast<std::uint32_t>(big_endian(four_bytes));
  if (length == 0) return bad_message();
  if (length > cap) return Error("Limit exceeded: packet of " + std::to_string(length) + " bytes");
  return length;
}

Result<SftpVersion> decode_sftp_version(std::string_view body) {
  SftpPacketReader reader(body);
  SftpVersion version;
  auto number = reader.u32();
  if (!number) return bad_message();
  version.version = *number;
  // Extensions have no count; pairs run to the end of the body, and a name without its text fails
  // the whole packet.
  while (!reader.at_end()) {
    auto name = reader.string();
    // The text is read only once a name was found, so testing `text` alone covers both reads. The
    // other decoders chain their fields the same way.
    auto text = name ? reader.string() : std::nullopt;
    if (!text) return bad_message();
    version.extensions.emplace_back(std::string(*name), std::string(*text));
  }
  return version;
}

Result<SftpReply> decode_sftp_reply(std::string_view body) {
  SftpPacketReader reader(body);
  auto id = reader.u32();
  if (!id) return bad_message();
  // `fields` points into `body`, which must outlive the reply.
  return SftpReply{*id, reader.rest()};
}

Result<SftpStatus> decode_sftp_status(std::string_view fields) {
  SftpPacketReader reader(fields);
  auto code = reader.u32();
  auto message = code ? reader.string() : std::nullopt;
  // The language tag is required but not kept.
  auto language = message ? reader.string() : std::nullopt;
  if (!language) return bad_message();
  return SftpStatus{*code, std::string(*message)};
}

Result<std::string> decode_sftp_handle(std::string_view fields) {
  SftpPacketReader reader(fields);
  auto handle = reader.string();
  if (!handle || handle->size() > kMaxHandleLength) return bad_message();
  return std::string(*handle);
}

std::optional<SftpAttrs> read_sftp_attrs(SftpPacketReader& reader) {
  auto flags = reader.u32();
  if (!flags) return std::nullopt;
  SftpAttrs attrs;
  // The blocks have no lengths of their own and follow each other in this fixed order, each
  // present only when its flag is set. Unwanted values must still be read, or every later field
  // would be taken from the wrong place. Flags 0x5, for example, mean 4 bytes of flags, 8 of size
  // and 4 of permissions.
  if (*flags & kAttrSize) {
    if (!(attrs.size = reader.u64())) return std::nullopt;
  }
  if (*flags & kAttrUidGid) {
    if (!reader.u32() || !reader.u32()) return std::nullopt;
  }
  if (*flags & kAttrPermissions) {
    if (!(attrs.permissions = reader.u32())) return std::nullopt;
  }
  if (*flags & kAttrAcModTime) {
    // Access time comes first on the wire; it is read and dropped so that the second value lands
    // in `mtime`.
    if (!reader.u32() || !(attrs.mtime = reader.u32())) return std::nullopt;
  }
  if (*flags & kAttrExtended) {
    auto count = reader.u32();
    if (!count || !skip_string_pairs(reader, *count)) return std::nullopt;
  }
  return attrs;
}

Result<std::vector<SftpName>> decode_sftp_names(std::string_view fields) {
  SftpPacketReader reader(fields);
  auto count = reader.u32();
  if (!count) return bad_message();
  std::vector<SftpName> names;
  // Nothing is reserved from the announced count, so memory grows only with names actually
  // decoded. A count larger than the packet holds ends in "Bad message", and a count of zero gives
  // an empty list, not an error.
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto filename = reader.string();
    auto longname = filename ? reader.string() : std::nullopt;
    auto attrs = longname ? read_sftp_attrs(reader) : std::nullopt;
    if (!attrs) return bad_message();
    names.push_back({std::string(*filename), *attrs});
  }
  return names;
}

Result<SftpLimits> decode_sftp_limits(std::string_view fields) {
  SftpPacketReader reader(fields);
  SftpLimits limits;
  // The list order is the wire order, four 64-bit values in a row; reordering it would assign
  // limits to the wrong members.
  for (auto* limit : {&limits.packet_length, &limits.read_length, &limits.write_length, &limits.open_handles}) {
    auto value = reader.u64();
    if (!value) return bad_message();
    *limit = *value;
  }
  return limits;
}

std::string sftp_status_text(const SftpStatus& status) {
  static constexpr std::string_view kNames[] = {
      "Ok",     "Eof",         "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported",
  };
  // The status code is the index into the names, so their order matters. Codes 0 to 8 have a name;
  // 9 becomes "Status 9".
  std::string name = status.code < std::size(kNames) ? std::string(kNames[status.code])
                                                      : "Status " + std::to_string(status.code);
  return name + ": " + to_valid_utf8(status.message);
}

}  // namespace velmora
