/*
 * Plays an SFTP server in memory for the tests and builds the packets it answers with. The
 * client's writes are gathered until a whole request is there; the script then turns that request
 * into bytes, which wait for the client's reads. All of this happens inside write(), with no task
 * of its own, so a reply is ready before the client starts to read. The packet builders can be
 * used without the peer, and bytes built wrongly on purpose are sent on unchanged.
 */
#include "discovery/support/scripted_sftp_peer.h"

#include <map>

#include "discovery/sftp_packet.h"

namespace velmora::testing {
namespace {

class ScriptedSftpPeer final : public ByteStream {
 public:
  ScriptedSftpPeer(PeerScript script, std::shared_ptr<std::vector<SftpRequest>> log)
      : script_(std::move(script)), log_(std::move(log)) {}

  // Has three outcomes: waiting bytes are handed out, at most max at a time; with none left after
  // a hang-up, an empty chunk marks the end of the stream; otherwise the read waits. Bytes queued
  // before a hang-up are therefore still delivered.
  Task<Result<std::string>> read_some(std::size_t max) override {
    if (outbound_.empty() && !hung_up_) {
      // A stall: only the caller's cancellation ends this wait.
      asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      // With the error redirected, a cancelled wait resumes here and returns an error value
      // instead of throwing.
      std::error_code error;
      co_await forever.async_wait(asio::redirect_error(asio::use_awaitable, error));
      co_return Error("cancelled");
    }
    std::string chunk = outbound_.substr(0, max);
    outbound_.erase(0, chunk.size());
    co_return chunk;
  }

  Task<Status> write(std::string bytes) override {
    // A write may carry part of a packet or several packets. The loop answers each complete one,
    // and the rest stays in inbound_ for the next write.
    inbound_ += bytes;
    while (auto request = next_request()) answer(*request);
    co_return Status();
  }

  Task<void> close() override { co_return; }

 private:
  std::optional<SftpRequest> next_request() {
    SftpPacketReader frame(inbound_);
    auto length = frame.u32();
    // Nothing has been removed yet at this point, so an incomplete packet is simply parsed again
    // from its start after the next write.
    if (!length || frame.rest().size() < *length) return std::nullopt;
    SftpPacketReader fields(frame.rest().substr(0, *length));
    SftpRequest request;
    request.type = fields.u8().value_or(0);
    // An init packet has no id: its version number is read here instead, and the text stays empty
    // because no bytes follow.
    request.id = fields.u32().value_or(0);
    request.text = std::string(fields.string().value_or(""));
    // Counts per packet type and from zero, so a script can tell the first READDIR from the second
    // whatever was sent in between.
    request.nth = seen_[request.type]++;
    // Done last, after the text has been copied out of the buffer. The 4 is the length field,
    // which the length does not include.
    inbound_.erase(0, 4 + *length);
    return request;
  }

  void answer(const SftpRequest& request) {
    if (log_) log_->push_back(request);
    PeerAction action = script_(request);
    outbound_ += action.bytes;
    // Once set, the hang-up stays, whatever later actions say.
    hung_up_ = hung_up_ || action.hang_up;
  }

  PeerScript script_;
  std::shared_ptr<std::vector<SftpRequest>> log_;
  std::map<std::uint8_t, int> seen_;
  std::string inbound_;
  std::string outbound_;
  bool hung_up_ = false;
};

std::string attrs_bytes(const FakeAttrs& attrs) {
  // Each bit announces one field, and the fields must follow in the order written below, because a
  // reader finds them only by these flags. Size and permissions alone give 0x5.
  std::uint32_t flags = (attrs.size ? 0x1 : 0) | (attrs.owner ? 0x2 : 0) | (attrs.permissions ? 0x4 : 0) |
                        (attrs.mtime ? 0x8 : 0) | (attrs.extended.empty() ? 0 : 0x80000000u);
  SftpPacketWriter writer(0);
  writer.u32(flags);
  if (attrs.size) writer.u64(*attrs.size);
  if (attrs.owner) writer.u32(1000).u32(1000);
  if (attrs.permissions) writer.u32(*attrs.permissions);
  // Access and modification time share one flag and come as a pair, so a fixed access time of 1 is
  // written in front.
  if (attrs.mtime) writer.u32(1).u32(*attrs.mtime);
  if (!attrs.extended.empty()) {
    writer.u32(static_cast<std::uint32_t>(attrs.extended.size()));
    for (const auto& [name, value] : attrs.extended) writer.string(name).string(value);
  }
  // The attributes sit inside a larger packet, so the five bytes the writer puts in front (length
  // 4, type 1) have to go.
  return writer.finish().substr(5);  // without the writer's length and type
}

}  // namespace

std::unique_ptr<ByteStream> make_scripted_peer(PeerScript script, std::shared_ptr<std::vector<SftpRequest>> log) {
  return std::make_unique<ScriptedSftpPeer>(std::move(script), std::move(log));
}

std::string version_packet(std::uint32_t version, const std::vector<std::pair<std::string, std::string>>& extensions) {
  SftpPacketWriter writer(kSftpVersion);
  writer.u32(version);
  for (const auto& [name, text] : extensions) writer.string(name).string(text);
  return writer.finish();
}

std::string status_packet(std::uint32_t id, std::uint32_t code, const std::string& message) {
  // The final string is the language tag that ends a status packet.
  return SftpPacketWriter(kSftpStatus).u32(id).u32(code).string(message).string("en").finish();
}

std::string handle_packet(std::uint32_t id, const std::string& handle) {
  return SftpPacketWriter(kSftpHandle).u32(id).string(handle).finish();
}

std::string name_packet(std::uint32_t id, const std::vector<FakeName>& names) {
  SftpPacketWriter writer(kSftpName);
  writer.u32(id).u32(static_cast<std::uint32_t>(names.size()));
  // The long name repeats the file name after a fixed listing prefix of 11 characters, whatever
  // the attributes say. Tests that compute offsets or packet sizes depend on that.
  for (const auto& name : names) writer.string(name.filename).string("-rw-r--r-- " + name.filename).raw(attrs_bytes(name.attrs));
  return writer.finish();
}

std::string limits_packet(std::uint32_t id, std::uint64_t packet, std::uint64_t read, std::uint64_t write, std::uint64_t handles) {
  return SftpPacketWriter(kSftpExtendedReply).u32(id).u64(packet).u64(read).u64(write).u64(handles).finish();
}

// Makes up a small server: "logs" resolves to "/srv/logs", any folder opens with the handle "h1",
// and one batch of entries is followed by the end of file. It keeps no state itself; the batch
// depends on request.nth, so a second folder read through the same peer would end at once.
PeerAction well_behaved_reply(const SftpRequest& request, const std::vector<FakeName>& entries) {
  switch (request.type) {
    case kSftpInit: return {version_packet(3)};
    case kSftpRealpath: return {name_packet(request.id, {{"/srv/" + request.text, {}}})};
    case kSftpOpendir: return {handle_packet(request.id, "h1")};
    case kSftpReaddir:
      if (request.nth == 0) return {name_packet(request.id, entries)};
      return {status_packet(request.id, kSftpEof, "End of file")};
    case kSftpClose: return {status_packet(request.id, kSftpOk, "Success")};
    // Extended requests land here as well, so a script that announces an extension must answer it
    // itself or the client gets a refusal.
    default: return {status_packet(request.id, 8, "Operation unsupported")};
  }
}

}  // namespace velmora::testing
