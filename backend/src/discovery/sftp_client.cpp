/*
 * Speaks SFTP version 3 as a client over a ByteStream, one request and one reply at a time.
 * start() must come first: it exchanges versions and, when the server offers them, fetches its
 * limits. The path and directory methods then go through call(), which numbers the request and
 * checks the reply's number, and on to exchange(), which puts one deadline over writing and
 * reading. inbound_ holds the bytes of the packet being read, and limits_ affects the size of
 * packets both ways.
 */
#include "discovery/sftp_client.h"

#include <algorithm>

#include "base/deadline.h"

namespace velmora {
namespace {

constexpr std::uint32_t kProtocolVersion = 3;
// Size of the length field in front of a packet, which the length itself does not count.
constexpr std::size_t kLengthBytes = 4;

Error unexpected_packet() { return Error("Unexpected packet"); }

// A reply that is not what the request succeeds with: the server's status, or the wrong kind.
Error refusal(const SftpPacket& reply) {
  if (reply.type != kSftpStatus) return unexpected_packet();
  auto status = decode_sftp_status(reply.body);
  if (!status) return std::move(status).error();
  return Error(sftp_status_text(*status));
}

// The status code of a STATUS reply, or nothing for another kind.
Result<std::optional<std::uint32_t>> status_code(const SftpPacket& reply) {
  if (reply.type != kSftpStatus) return std::optional<std::uint32_t>();
  auto status = decode_sftp_status(reply.body);
  if (!status) return std::move(status).error();
  return std::optional<std::uint32_t>(status->code);
}

// The extension's data must be exactly "1"; with other data limits_ stays empty and the client
// works with its own maximum.
bool counts_limits(const SftpVersion& version) {
  return std::any_of(version.extensions.begin(), version.extensions.end(), [](const auto& extension) {
    return extension.first == kSftpLimitsExtension && extension.second == "1";
  });
}

}  // namespace

SftpClient::SftpClient(std::unique_ptr<ByteStream> stream, SftpClientOptions options)
    : stream_(std::move(stream)), options_(options) {}

Task<Status> SftpClient::start() {
  // INIT carries no request id, so it goes through exchange() directly and not through call().
  auto reply = co_await exchange(encode_sftp_init(kProtocolVersion));
  if (!reply) co_return std::move(reply).error();
  if (reply->type != kSftpVersion) co_return unexpected_packet();
  // The version number is not checked: servers answer with what they speak, and v3 is the floor.
  auto version = decode_sftp_version(reply->body);
  if (!version) co_return std::move(version).error();
  if (counts_limits(*version)) co_return co_await fetch_limits();
  co_return Status();
}

Task<Status> SftpClient::fetch_limits() {
  auto reply = co_await call(kSftpExtended, std::string(kSftpLimitsExtension));
  if (!reply) co_return std::move(reply).error();
  if (reply->type != kSftpExtendedReply) co_return refusal(*reply);
  auto limits = decode_sftp_limits(reply->body);
  if (!limits) co_return std::move(limits).error();
  limits_ = *limits;
  co_return Status();
}

Task<Result<std::string>> SftpClient::realpath(std::string path) {
  auto reply = co_await call(kSftpRealpath, std::move(path));
  if (!reply) co_return std::move(reply).error();
  if (reply->type != kSftpName) co_return refusal(*reply);
  auto names = decode_sftp_names(reply->body);
  if (!names) co_return std::move(names).error();
  if (names->empty()) co_return Error("no file");
  co_return std::move(names->front().filename);
}

Task<Result<std::string>> SftpClient::open_dir(std::string path) {
  auto reply = co_await call(kSftpOpendir, std::move(path));
  if (!reply) co_return std::move(reply).error();
  if (reply->type != kSftpHandle) co_return refusal(*reply);
  // The handle is passed to read_dir() as it came and stays open on the server until
  // close_handle() sends it back.
  co_return decode_sftp_handle(reply->body);
}

// One call gives one batch; the caller repeats it with the same handle until the empty optional,
// which marks the end. An empty vector is only a batch without names.
Task<Result<std::optional<std::vector<SftpName>>>> SftpClient::read_dir(std::string handle) {
  using Batch = std::optional<std::vector<SftpName>>;
  auto reply = co_await call(kSftpReaddir, std::move(handle));
  if (!reply) co_return std::move(reply).error();
  if (reply->type == kSftpName) {
    auto names = decode_sftp_names(reply->body);
    if (!names) co_return std::move(names).error();
    co_return Batch(std::move(*names));
  }
  auto code = status_code(*reply);
  if (!code) co_return std::move(code).error();
  // A reply that is no STATUS gives an empty optional, which equals no code, so it falls to
  // refusal() and becomes "Unexpected packet".
  if (*code == std::optional<std::uint32_t>(kSftpEof)) co_return Batch();
  co_return refusal(*reply);
}

Task<Status> SftpClient::close_handle(std::string handle) {
  auto reply = co_await call(kSftpClose, std::move(handle));
  if (!reply) co_return std::move(reply).error();
  auto code = status_code(*reply);
  if (!code) co_return std::move(code).error();
  if (*code == std::optional<std::uint32_t>(kSftpOk)) co_return Status();
  co_return refusal(*reply);
}

Task<void> SftpClient::close() { co_await stream_->close(); }

Task<Result<SftpPacket>> SftpClient::call(std::uint8_t type, std::string text) {
  const std::uint32_t id = next_id_++;
  std::string request = encode_sftp_request(type, id, text);
  // The limit applies to the value of the length field, so a request of 1004 bytes counts as 1000.
  // A packet_length of 0 is taken as no limit.
  const std::uint64_t length = request.size() - kLengthBytes;
  if (limits_ && limits_->packet_length != 0 && length > limits_->packet_length) {
    co_return Error("Limit exceeded: request of " + std::to_string(length) + " bytes");
  }
  auto reply = co_await exchange(std::move(request));
  if (!reply) co_return std::move(reply).error();
  auto fields = decode_sftp_reply(reply->body);
  if (!fields) co_return std::move(fields).error();
  // With one request under way, the next packet has to answer it; a late reply to id 7 while 8 is
  // awaited ends in an error.
  if (fields->id != id) co_return unexpected_packet();
  co_return SftpPacket{reply->type, std::string(fields->fields)};
}

Task<Result<SftpPacket>> SftpClient::exchange(std::string request) {
  auto exchanging = send_and_receive(std::move(request));
  auto outcome = co_await within_deadline(std::move(exchanging), options_.request_timeout);
  // The outer empty value means the deadline passed; the Result inside it carries the exchange's
  // own failure.
  if (!outcome) co_return Error("Timeout");
  co_return std::move(*outcome);
}

Task<Result<SftpPacket>> SftpClient::send_and_receive(std::string request) {
  auto sent = co_await stream_->write(std::move(request));
  if (!sent) co_return Error("I/O: " + sent.error().text());
  co_return co_await receive_packet();
}

Task<Result<SftpPacket>> SftpClient::receive_packet() {
  if (auto filled = co_await fill_to(kLengthBytes); !filled) co_return std::move(filled).error();
  auto length = sftp_frame_length(std::string_view(inbound_).substr(0, kLengthBytes), incoming_cap());
  if (!length) co_return std::move(length).error();
  // For a length of 5 the packet takes 9 bytes: the type at index 4 and a body of 4 bytes from
  // index 5.
  const std::size_t total = kLengthBytes + *length;
  if (auto filled = co_await fill_to(total); !filled) co_return std::move(filled).error();
  SftpPacket packet{static_cast<std::uint8_t>(inbound_[kLengthBytes]), inbound_.substr(kLengthBytes + 1, *length - 1)};
  inbound_.erase(0, total);
  co_return packet;
}

// Reads until `size` bytes are buffered, never more than that, so the buffer stays within one
// packet.
Task<Status> SftpClient::fill_to(std::size_t size) {
  while (inbound_.size() < size) {
    auto chunk = co_await stream_->read_some(size - inbound_.size());
    if (!chunk) co_return Error("I/O: " + chunk.error().text());
    // An empty chunk marks the end of the stream; without this test the loop would go on asking
    // for bytes that never come.
    if (chunk->empty()) co_return Error("I/O: the server ended the stream");
    inbound_ += *chunk;
  }
  co_return Status();
}

std::size_t SftpClient::incoming_cap() const {
  // A server limit at or below max_packet does not lower the cap: with max_packet 1000, a limit of
  // 500 leaves 1000, while 2000 gives 2000, or kSftpPacketCeiling if that is smaller.
  if (!limits_ || limits_->packet_length <= options_.max_packet) return options_.max_packet;
  return static_cast<std::size_t>(std::min<std::uint64_t>(limits_->packet_length, kSftpPacketCeiling));
}

}  // namespace velmora
