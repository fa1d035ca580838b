#include "ssh/channel_slot.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {
namespace {

// libssh offers a stream's whole buffer each time, held bytes included: only the growth is new.
void hold_bytes(ChannelSlot& slot, bool is_stderr, const char* offered, std::size_t length) {
  std::size_t& kept = slot.kept[is_stderr ? 1 : 0];
  if (length <= kept) return;
  std::string_view grown(offered + kept, length - kept);
  kept = length;
  if (!slot.held.empty()) {
    if (auto* last = std::get_if<ChannelSlot::HeldBytes>(&slot.held.back());
        last && last->is_stderr == is_stderr) {
      last->bytes += grown;
      return;
    }
  }
  slot.held.push_back(ChannelSlot::HeldBytes{is_stderr, std::string(grown)});
}

// A close is the channel's last message: the inbox ends behind it.
void push_message(ChannelInbox& inbox, ChannelMessage message) {
  bool closing = std::holds_alternative<ChannelClosed>(message);
  inbox.push(std::move(message));
  if (closing) inbox.end(ChannelInbox::End::closed);
}

// A message goes behind whatever is held.
void deliver(ChannelSlot& slot, ChannelMessage message) {
  if (!slot.held.empty()) {
    slot.held.push_back(std::move(message));
  } else if (auto inbox = slot.inbox.lock()) {
    push_message(*inbox, std::move(message));
  }
}

int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* userdata) {
  auto* slot = static_cast<ChannelSlot*>(userdata);
  auto inbox = slot->inbox.lock();
  if (!inbox) return static_cast<int>(length);  // nobody reads any more
  if (slot->held.empty() && inbox->accept_or_hold()) {
    inbox->push(ChannelData{std::string(static_cast<const char*>(data), length), is_stderr != 0});
    return static_cast<int>(length);
  }
  // Leaving the bytes with libssh keeps the server's window closed until the reader drains.
  hold_bytes(*slot, is_stderr != 0, static_cast<const char*>(data), length);
  if (inbox->accept_or_hold()) slot->replay_due->push_back(slot->id);
  return 0;
}

void on_eof(ssh_session, ssh_channel, void* userdata) {
  deliver(*static_cast<ChannelSlot*>(userdata), ChannelEof{});
}

void on_close(ssh_session, ssh_channel, void* userdata) {
  auto* slot = static_cast<ChannelSlot*>(userdata);
  slot->closed_by_peer = true;
  deliver(*slot, ChannelClosed{});
}

void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
  deliver(*static_cast<ChannelSlot*>(userdata), ChannelExitStatus{static_cast<std::uint32_t>(status)});
}

void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                    void* userdata) {
  deliver(*static_cast<ChannelSlot*>(userdata), ChannelExitSignal{signal != nullptr ? signal : ""});
}

}  // namespace

void attach_callbacks(ChannelSlot& slot) {
  ssh_callbacks_init(&slot.callbacks);
  slot.callbacks.userdata = &slot;
  slot.callbacks.channel_data_function = &on_data;
  slot.callbacks.channel_eof_function = &on_eof;
  slot.callbacks.channel_close_function = &on_close;
  slot.callbacks.channel_exit_status_function = &on_exit_status;
  slot.callbacks.channel_exit_signal_function = &on_exit_signal;
  ssh_set_channel_callbacks(slot.channel, &slot.callbacks);
}

void replay_held(ChannelSlot& slot, ChannelInbox& inbox, Replay replay) {
  char buffer[32768];
  while (!slot.held.empty()) {
    if (auto* bytes = std::get_if<ChannelSlot::HeldBytes>(&slot.held.front())) {
      std::size_t& kept = slot.kept[bytes->is_stderr ? 1 : 0];
      while (!bytes->bytes.empty()) {
        // A full inbox marks itself held, so the reader's next drain resumes here.
        if (replay == Replay::while_room && !inbox.accept_or_hold()) return;
        auto want = static_cast<uint32_t>(std::min(sizeof buffer, bytes->bytes.size()));
        // Taking them from libssh lets it widen the window again; once the session has failed it
        // gives nothing, and the copy alone is handed on.
        int got = ssh_channel_read_nonblocking(slot.channel, buffer, want, bytes->is_stderr ? 1 : 0);
        auto taken = got > 0 ? static_cast<std::size_t>(got) : bytes->bytes.size();
        kept -= std::min(kept, taken);
        inbox.push(ChannelData{bytes->bytes.substr(0, taken), bytes->is_stderr});
        bytes->bytes.erase(0, taken);
      }
    } else {
      auto message = std::get<ChannelMessage>(std::move(slot.held.front()));
      slot.held.pop_front();
      push_message(inbox, std::move(message));
      continue;
    }
    slot.held.pop_front();
  }
}

}  // namespace velmora
