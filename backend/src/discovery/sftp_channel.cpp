#include "discovery/sftp_channel.h"

#include <variant>

#include "base/deadline.h"

namespace velmora {
namespace {

// The channel's data as a byte stream. The server's error output, exit status and signals carry
// nothing of the protocol and are skipped.
class SftpChannelStream final : public ByteStream {
 public:
  explicit SftpChannelStream(std::unique_ptr<SshChannel> channel) : channel_(std::move(channel)) {}

  Task<Result<std::string>> read_some(std::size_t max) override {
    while (pending_.empty()) {
      if (!channel_) co_return std::string();
      auto message = co_await channel_->next();
      if (!message) {
        if (channel_->connection_lost()) co_return Error("SSH connection lost");
        co_return std::string();
      }
      if (auto* data = std::get_if<ChannelData>(&*message); data && !data->is_stderr) {
        pending_ = std::move(data->bytes);
      } else if (std::holds_alternative<ChannelEof>(*message) || std::holds_alternative<ChannelClosed>(*message)) {
        co_return std::string();
      }
    }
    std::string chunk = pending_.substr(0, max);
    pending_.erase(0, chunk.size());
    co_return chunk;
  }

  Task<Status> write(std::string bytes) override {
    if (!channel_) co_return Error("the channel is closed");
    co_return co_await channel_->write(std::move(bytes));
  }

  // Dropping the channel sends EOF and CLOSE.
  Task<void> close() override {
    channel_.reset();
    co_return;
  }

 private:
  std::unique_ptr<SshChannel> channel_;
  std::string pending_;  // the rest of one data message
};

Task<Result<std::unique_ptr<ByteStream>>> start_subsystem(SshConnection& client) {
  auto channel = co_await client.open_session_channel();
  if (!channel) co_return std::move(channel).error();
  // libssh waits for the server's answer, so a host without SFTP is known here.
  if (auto started = co_await (*channel)->request_subsystem("sftp"); !started) {
    co_return Error("SFTP: " + started.error().text());
  }
  std::unique_ptr<ByteStream> stream = std::make_unique<SftpChannelStream>(std::move(*channel));
  co_return stream;
}

}  // namespace

Task<Result<std::unique_ptr<ByteStream>>> open_sftp_channel(SshConnection& client,
                                                            std::chrono::steady_clock::duration deadline) {
  auto starting = start_subsystem(client);
  auto raced = co_await within_deadline(std::move(starting), deadline);
  if (!raced) co_return Error("SFTP: Timeout");
  co_return std::move(*raced);
}

}  // namespace velmora
