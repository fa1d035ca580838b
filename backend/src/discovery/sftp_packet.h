#pragma once
// The SFTP version 3 wire format: packet framing, the requests the client sends and the replies
// it reads. Every length from the peer is checked against what is left of its packet; a short or
// inconsistent packet is the error "Bad message", never a read past the end.
//
// Thread-safety: pure functions and value types, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora {

enum SftpPacketType : std::uint8_t {
  kSftpInit = 1,
  kSftpVersion = 2,
  kSftpClose = 4,
  kSftpOpendir = 11,
  kSftpReaddir = 12,
  kSftpRealpath = 16,
  kSftpStatus = 101,
  kSftpHandle = 102,
  kSftpName = 104,
  kSftpExtended = 200,
  kSftpExtendedReply = 201,
};

enum SftpStatusCode : std::uint32_t {
  kSftpOk = 0,
  kSftpEof = 1,
  kSftpNoSuchFile = 2,
  kSftpPermissionDenied = 3,
};

inline constexpr std::string_view kSftpLimitsExtension = "limits@openssh.com";

// Builds one packet: the length is filled in by finish().
class SftpPacketWriter {
 public:
  explicit SftpPacketWriter(std::uint8_t type);
  SftpPacketWriter& u32(std::uint32_t value);
  SftpPacketWriter& u64(std::uint64_t value);
  SftpPacketWriter& string(std::string_view bytes);
  SftpPacketWriter& raw(std::string_view bytes);
  std::string finish();  // leaves the writer empty

 private:
  std::string bytes_;
};

// Reads fields front to back; each read is nothing when the packet is too short for it.
class SftpPacketReader {
 public:
  explicit SftpPacketReader(std::string_view bytes) : rest_(bytes) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<std::string_view> string();
  bool at_end() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// INIT carries the version; every other request here is a request id and one string (a path, a
// handle or an extension name).
std::string encode_sftp_init(std::uint32_t version);
std::string encode_sftp_request(std::uint8_t type, std::uint32_t id, std::string_view text);

// The body length announced by a packet's first four bytes: at least one byte (the type) and at
// most `cap`, else "Bad message" or "Limit exceeded: packet of N bytes".
Result<std::uint32_t> sftp_frame_length(std::string_view four_bytes, std::size_t cap);

struct SftpPacket {
  std::uint8_t type = 0;
  std::string body;  // everything after the type byte
};

struct SftpVersion {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, version text
};

struct SftpStatus {
  std::uint32_t code = 0;
  std::string message;
};

struct SftpLimits {  // 0 = no limit
  std::uint64_t packet_length = 0;
  std::uint64_t read_length = 0;
  std::uint64_t write_length = 0;
  std::uint64_t open_handles = 0;
};

struct SftpAttrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> mtime;  // seconds since 1970
};

struct SftpName {
  std::string filename;  // raw bytes as sent
  SftpAttrs attrs;
};

struct SftpReply {
  std::uint32_t id = 0;
  std::string_view fields;  // what follows the id
};

Result<SftpVersion> decode_sftp_version(std::string_view body);
// Splits the request id off a reply's body.
Result<SftpReply> decode_sftp_reply(std::string_view body);
Result<SftpStatus> decode_sftp_status(std::string_view fields);
// A handle longer than 256 bytes (the protocol's bound) is "Bad message".
Result<std::string> decode_sftp_handle(std::string_view fields);
Result<std::vector<SftpName>> decode_sftp_names(std::string_view fields);
Result<SftpLimits> decode_sftp_limits(std::string_view fields);
// Reads one attribute block from `reader`, skipping owner, access time and extended pairs.
std::optional<SftpAttrs> read_sftp_attrs(SftpPacketReader& reader);

// "{status name}: {message}", for example "No such file: No such file".
std::string sftp_status_text(const SftpStatus& status);

}  // namespace velmora
