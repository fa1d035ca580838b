#pragma once
// The session channels of one connection, on its thread: opening them, their requests (pty,
// exec, subsystem, EOF), writes as the server's window allows, signals, closing, and resuming a
// channel whose reader has drained its inbox.
//
// Thread-safety: connection thread only.

#include <libssh/libssh.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ssh/channel_inbox.h"
#include "ssh/channel_slot.h"
#include "ssh/connection_link.h"
#include "ssh/pending_steps.h"

namespace velmora {

class SessionChannels {
 public:
  SessionChannels(ssh_session session, PendingSteps& pending);
  // The slots point back at this table: it stays where it was made.
  SessionChannels(const SessionChannels&) = delete;
  SessionChannels& operator=(const SessionChannels&) = delete;

  // Called once with the new channel's id once the server has opened it, or with the refusal.
  using Opened = std::function<void(Result<std::uint64_t>)>;
  void open(std::weak_ptr<ChannelInbox> inbox, Opened opened);
  // Repeats `call` on the channel until libssh stops answering SSH_AGAIN.
  void request(std::uint64_t id, ReplyPtr<std::monostate> reply, std::function<int(ssh_channel)> call);
  void write(std::uint64_t id, std::string bytes, ReplyPtr<std::monostate> reply);
  void signal(std::uint64_t id, const std::string& name);
  void close(std::uint64_t id);
  void resume(std::uint64_t id);
  // Resumes the channels that noted, during the poll that just returned, that they may move on.
  void replay_due();
  // The connection has ended: every reader gets what libssh still holds, then the end.
  void end_all();

 private:
  ChannelSlot* find(std::uint64_t id);
  std::uint64_t add(ssh_channel channel, std::weak_ptr<ChannelInbox> inbox);

  ssh_session session_;
  PendingSteps& pending_;
  std::map<std::uint64_t, std::unique_ptr<ChannelSlot>> channels_;
  std::uint64_t next_id_ = 1;
  // Channels whose held data may move on once the current poll has returned.
  std::vector<std::uint64_t> replay_due_;
};

}  // namespace velmora
