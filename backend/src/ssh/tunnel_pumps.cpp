/*
 * Opens forwarding channels over an SSH session and carries their bytes through local socket
 * pairs. An open is queued as a pending step that is retried until libssh settles it; success
 * leads to pump, which wires two connectors into the event loop and files the tunnel under a new
 * id. That id is what close later needs to take everything apart again, in an order that leaves
 * libssh no pointer to freed memory.
 */
#include "ssh/tunnel_pumps.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ssh/libssh_session.h"

namespace velmora {
namespace {

// libssh words a refused channel as "... error (N) text"; N is the reason code of RFC 4254.
std::string channel_refusal(const std::string& libssh_text) {
  static constexpr const char* kReasons[] = {"AdministrativelyProhibited", "ConnectFailed",
                                             "UnknownChannelType", "ResourceShortage"};
  auto open = libssh_text.rfind('(');
  auto close = libssh_text.find(')', open == std::string::npos ? 0 : open);
  // Accepts exactly one character between the last parentheses. "error (2) text" gives reason 2
  // and so kReasons[1], "ConnectFailed"; "(12)" or a text without parentheses is returned
  // unchanged.
  if (open != std::string::npos && close == open + 2) {
    int reason = libssh_text[open + 1] - '0';
    if (reason >= 1 && reason <= 4) return std::string("Failed to open channel (") + kReasons[reason - 1] + ")";
  }
  return libssh_text;
}

}  // namespace

TunnelPumps::TunnelPumps(ssh_session session, ssh_event event, PendingSteps& pending)
    : session_(session), event_(event), pending_(pending) {}

void TunnelPumps::open(std::string host, std::uint16_t port, TunnelOpened opened) {
  ssh_channel channel = ssh_channel_new(session_);
  if (channel == nullptr) {
    opened(Error(session_error(session_)));
    return;
  }
  // Returning false keeps the step pending for another try, and true ends it. Each path that
  // returns true has called `opened` once. The step captures `this`, so this object must outlive
  // it.
  pending_.add([this, channel, host = std::move(host), port, opened = std::move(opened)] {
    int rc = ssh_channel_open_forward(channel, host.c_str(), port, "127.0.0.1", 0);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      opened(Error(channel_refusal(session_error(session_))));
      ssh_channel_free(channel);
      return true;
    }
    int pair[2];
    // Both ends are non-blocking, because the pumps share the connection's event loop and a full
    // socket buffer must not stall it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
      opened(Error(std::string("socketpair: ") + std::strerror(errno)));
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      return true;
    }
    // The tunnel keeps pair[0] and closes it in close(); pair[1] goes to the callback's receiver.
    opened(OpenedTunnel{pump(channel, pair[0]), pair[1]});
    return true;
  });
}

std::uint64_t TunnelPumps::pump(ssh_channel channel, int local_fd) {
  auto tunnel = std::make_unique<Tunnel>();
  tunnel->channel = channel;
  tunnel->local_fd = local_fd;
  tunnel->to_channel = ssh_connector_new(session_);
  tunnel->from_channel = ssh_connector_new(session_);
  ssh_connector_set_in_fd(tunnel->to_channel, local_fd);
  ssh_connector_set_out_channel(tunnel->to_channel, channel, SSH_CONNECTOR_STDINOUT);
  ssh_connector_set_in_channel(tunnel->from_channel, channel, SSH_CONNECTOR_STDINOUT);
  ssh_connector_set_out_fd(tunnel->from_channel, local_fd);
  ssh_callbacks_init(&tunnel->callbacks);
  // The pointer stays valid when the unique_ptr moves into the map below, since the Tunnel itself
  // does not move on the heap.
  tunnel->callbacks.userdata = tunnel.get();
  tunnel->callbacks.channel_eof_function = &TunnelPumps::on_tunnel_end;
  tunnel->callbacks.channel_close_function = &TunnelPumps::on_tunnel_end;
  ssh_add_channel_callbacks(channel, &tunnel->callbacks);
  ssh_event_add_connector(event_, tunnel->to_channel);
  ssh_event_add_connector(event_, tunnel->from_channel);
  std::uint64_t id = next_id_++;
  tunnels_.emplace(id, std::move(tunnel));
  return id;
}

// The far side stopped sending: the carried connection reads the end of its stream.
void TunnelPumps::on_tunnel_end(ssh_session, ssh_channel, void* userdata) {
  ::shutdown(static_cast<Tunnel*>(userdata)->local_fd, SHUT_WR);
}

void TunnelPumps::stop_pumps(Tunnel& tunnel) {
  for (ssh_connector* pump : {&tunnel.to_channel, &tunnel.from_channel}) {
    if (*pump == nullptr) continue;
    // A connector leaves the event loop before it is freed, or the loop would still refer to it.
    // Setting the pointer to null afterwards lets a repeated call skip it.
    if (event_ != nullptr) ssh_event_remove_connector(event_, *pump);
    ssh_connector_free(*pump);
    *pump = nullptr;
  }
}

void TunnelPumps::close(std::uint64_t id) {
  auto it = tunnels_.find(id);
  if (it == tunnels_.end()) return;
  Tunnel& tunnel = *it->second;
  stop_pumps(tunnel);
  // The callbacks live inside the Tunnel and use its descriptor, so they are detached before the
  // channel closes and before erase destroys them. An unknown id has already returned above.
  ssh_remove_channel_callbacks(tunnel.channel, &tunnel.callbacks);
  ssh_channel_close(tunnel.channel);
  ssh_channel_free(tunnel.channel);
  ::close(tunnel.local_fd);
  tunnels_.erase(it);
}

void TunnelPumps::close_all() {
  while (!tunnels_.empty()) close(tunnels_.begin()->first);
}

}  // namespace velmora
