#include "ssh/session_channels.h"

#include <algorithm>
#include <utility>

#include "ssh/libssh_session.h"

namespace velmora {

SessionChannels::SessionChannels(ssh_session session, PendingSteps& pending)
    : session_(session), pending_(pending) {}

ChannelSlot* SessionChannels::find(std::uint64_t id) {
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second.get();
}

std::uint64_t SessionChannels::add(ssh_channel channel, std::weak_ptr<ChannelInbox> inbox) {
  auto slot = std::make_unique<ChannelSlot>();
  slot->id = next_id_;
  slot->channel = channel;
  slot->inbox = std::move(inbox);
  slot->replay_due = &replay_due_;
  attach_callbacks(*slot);
  std::uint64_t id = next_id_++;
  channels_.emplace(id, std::move(slot));
  return id;
}

void SessionChannels::open(std::weak_ptr<ChannelInbox> inbox, Opened opened) {
  ssh_channel channel = ssh_channel_new(session_);
  if (channel == nullptr) {
    opened(Error(session_error(session_)));
    return;
  }
  std::uint64_t id = add(channel, std::move(inbox));
  pending_.add([this, id, opened = std::move(opened)] {
    ChannelSlot* slot = find(id);
    if (slot == nullptr) return true;  // closed meanwhile; the answer is dropped
    int rc = ssh_channel_open_session(slot->channel);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      opened(Error(session_error(session_)));
      close(id);  // only here: the connection and its other channels carry on
      return true;
    }
    slot->confirmed = true;
    if (slot->inbox.expired()) {
      close(id);  // the opener gave up while the server was answering
    } else {
      opened(id);
    }
    return true;
  });
}

void SessionChannels::request(std::uint64_t id, ReplyPtr<std::monostate> reply,
                              std::function<int(ssh_channel)> call) {
  pending_.add([this, id, reply, call = std::move(call)] {
    ChannelSlot* slot = find(id);
    if (slot == nullptr) return true;
    int rc = call(slot->channel);
    if (rc == SSH_AGAIN) return false;
    if (rc == SSH_OK) {
      reply->send(std::monostate{});
    } else {
      reply->send(Error(session_error(session_)));
    }
    return true;
  });
}

void SessionChannels::write(std::uint64_t id, std::string bytes, ReplyPtr<std::monostate> reply) {
  auto offset = std::make_shared<std::size_t>(0);
  pending_.add([this, id, reply, offset, bytes = std::move(bytes)] {
    ChannelSlot* slot = find(id);
    if (slot == nullptr) return true;
    while (*offset < bytes.size()) {
      std::size_t window = ssh_channel_window_size(slot->channel);
      std::size_t chunk = std::min<std::size_t>({bytes.size() - *offset, window, 32768});
      if (chunk == 0) return false;  // wait for the server to widen the window
      int written = ssh_channel_write(slot->channel, bytes.data() + *offset,
                                      static_cast<uint32_t>(chunk));
      if (written == SSH_ERROR) {
        reply->send(Error(session_error(session_)));
        return true;
      }
      if (written == 0) return false;
      *offset += static_cast<std::size_t>(written);
    }
    reply->send(std::monostate{});
    return true;
  });
}

void SessionChannels::signal(std::uint64_t id, const std::string& name) {
  if (ChannelSlot* slot = find(id)) ssh_channel_request_send_signal(slot->channel, name.c_str());
}

void SessionChannels::close(std::uint64_t id) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  ChannelSlot& slot = *it->second;
  ssh_remove_channel_callbacks(slot.channel, &slot.callbacks);
  if (auto inbox = slot.inbox.lock()) inbox->end(ChannelInbox::End::closed);
  // EOF and CLOSE, unless already sent. libssh would address them to remote channel 0 for a
  // channel the server never confirmed, which closes another user's channel there.
  if (slot.confirmed) ssh_channel_close(slot.channel);
  ssh_channel_free(slot.channel);
  channels_.erase(it);
}

void SessionChannels::resume(std::uint64_t id) {
  ChannelSlot* slot = find(id);
  if (slot == nullptr) return;
  if (auto inbox = slot->inbox.lock()) replay_held(*slot, *inbox, Replay::while_room);
}

void SessionChannels::replay_due() {
  for (std::uint64_t id : std::exchange(replay_due_, {})) resume(id);
}

void SessionChannels::end_all() {
  for (auto& [id, slot] : channels_) {
    ssh_remove_channel_callbacks(slot->channel, &slot->callbacks);
    if (auto inbox = slot->inbox.lock()) {
      // What libssh still holds is bounded by the channel's window; the reader gets it all.
      replay_held(*slot, *inbox, Replay::everything);
      inbox->end(slot->closed_by_peer ? ChannelInbox::End::closed : ChannelInbox::End::lost);
    }
  }
  channels_.clear();  // ssh_free releases the channels themselves
}

}  // namespace velmora
