#pragma once
// An SFTP version 3 client over a ByteStream: start, resolve a path, read a folder, close.
// Requests go one at a time; each waits at most `request_timeout` from its sending (the write
// included) and then fails with "Timeout". Error texts are the protocol's: "{status name}:
// {server message}", "Timeout", "I/O: ...", "Limit exceeded: ...", "Unexpected packet",
// "Bad message", or a description such as "no file".
//
// Sequence: one task at a time. After any failure the stream's framing is unknown: drop the
// client.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "discovery/byte_stream.h"
#include "discovery/sftp_packet.h"

namespace velmora {

struct SftpClientOptions {
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(10);
  // Incoming packets larger than this are refused, unless the server announced a larger packet
  // limit, which is honoured up to kSftpPacketCeiling.
  std::size_t max_packet = 1 << 20;
};

// Whatever a server announces, no incoming packet is buffered past this.
inline constexpr std::size_t kSftpPacketCeiling = std::size_t{16} << 20;

class SftpClient {
 public:
  SftpClient(std::unique_ptr<ByteStream> stream, SftpClientOptions options = {});

  // INIT(3) and VERSION; then, when the server offers "limits@openssh.com" version "1", its
  // limits.
  Task<Status> start();
  // The server's limits, when it announced them.
  const std::optional<SftpLimits>& limits() const { return limits_; }

  // The first name of the server's REALPATH answer, as raw bytes.
  Task<Result<std::string>> realpath(std::string path);
  Task<Result<std::string>> open_dir(std::string path);
  // One READDIR answer; nothing once the server reports the end of the folder.
  Task<Result<std::optional<std::vector<SftpName>>>> read_dir(std::string handle);
  Task<Status> close_handle(std::string handle);

  // Ends the stream.
  Task<void> close();

 private:
  Task<Status> fetch_limits();
  // Sends a request and takes its reply, whose id must match; the reply's body is what follows
  // the id.
  Task<Result<SftpPacket>> call(std::uint8_t type, std::string text);
  Task<Result<SftpPacket>> exchange(std::string request);
  Task<Result<SftpPacket>> send_and_receive(std::string request);
  Task<Result<SftpPacket>> receive_packet();
  Task<Status> fill_to(std::size_t size);
  std::size_t incoming_cap() const;

  std::unique_ptr<ByteStream> stream_;
  SftpClientOptions options_;
  std::optional<SftpLimits> limits_;
  std::uint32_t next_id_ = 1;
  std::string inbound_;
};

}  // namespace velmora
