#pragma once
// One session channel as its connection's thread keeps it. libssh's callbacks turn the channel's
// traffic into messages for its inbox. Bytes the inbox has no room for are left with libssh,
// which keeps the server's window closed meanwhile, and replayed once the reader has drained;
// whatever came after them waits behind them, so the reader sees everything in the order the
// server sent it.
//
// Thread-safety: connection thread only; the inbox is the one way to the channel's reader.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ssh/channel_inbox.h"
#include "ssh/channel_message.h"

namespace velmora {

struct ChannelSlot {
  // Bytes of one stream that libssh keeps for us while the inbox is full, keeping the server's
  // window closed. The copy is what the reader gets: once the session has failed, libssh no
  // longer hands out what it still buffers.
  struct HeldBytes {
    bool is_stderr = false;
    std::string bytes;
  };
  // What arrived while the inbox was full, in the order the server sent it: libssh buffers the
  // two streams apart, so only this record can replay them (and the messages after them) in order.
  using Held = std::variant<HeldBytes, ChannelMessage>;

  std::uint64_t id = 0;
  ssh_channel channel = nullptr;
  std::weak_ptr<ChannelInbox> inbox;
  ssh_channel_callbacks_struct callbacks{};
  // The server confirmed the open: only then is there a channel on its side to close.
  bool confirmed = false;
  bool closed_by_peer = false;
  std::deque<Held> held;
  std::size_t kept[2] = {0, 0};  // what libssh buffers per stream (stdout, stderr)
  // The owner's list of channels whose held data may move on once the current poll has returned.
  std::vector<std::uint64_t>* replay_due = nullptr;
};

// Points libssh's callbacks for the slot's channel at the slot, which must not move from then on.
void attach_callbacks(ChannelSlot& slot);

// Hands on what is held, in order: all of it, or only while the inbox has room.
enum class Replay { everything, while_room };
void replay_held(ChannelSlot& slot, ChannelInbox& inbox, Replay replay);

}  // namespace velmora
