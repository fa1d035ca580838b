#pragma once
// The bounds one SSH connection keeps: how it notices a silent server, and how much unread
// channel data it queues before it holds the server back.
//
// Thread-safety: a plain value, copied to the connection thread when the connection starts.

#include <chrono>
#include <cstddef>

namespace velmora {

struct ConnectionSettings {
  // A keepalive goes out after this long without anything from the server.
  std::chrono::milliseconds keepalive_interval{std::chrono::seconds(15)};
  // After this many unanswered keepalives the connection is given up at the next silent interval.
  int keepalive_max = 4;
  // A channel's queued, unread bytes past which the server is held back (its window not widened).
  std::size_t channel_queue_cap = 8u << 20;
};

}  // namespace velmora
