#pragma once
// What a session channel delivers: the connection thread makes these messages, the channel's
// one reader takes them, and they travel between the two through the channel's inbox.
//
// Thread-safety: plain values, handed from the connection thread to the reader.

#include <cstdint>
#include <string>
#include <variant>

namespace velmora {

// The messages of one channel, in the order the server sent them.
struct ChannelData {
  std::string bytes;
  bool is_stderr = false;
};
struct ChannelExitStatus {
  std::uint32_t status = 0;
};
struct ChannelExitSignal {
  std::string name;  // without "SIG", as the server sent it
};
struct ChannelEof {};
struct ChannelClosed {};
using ChannelMessage =
    std::variant<ChannelData, ChannelExitStatus, ChannelExitSignal, ChannelEof, ChannelClosed>;

}  // namespace velmora
