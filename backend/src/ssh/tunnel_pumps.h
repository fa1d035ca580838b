#pragma once
// The direct-tcpip channels of one connection, on its thread. Each is pumped to and from one end
// of a local socket pair by two libssh connectors in the connection's event loop; the other end
// carries the connection that goes through the tunnel.
//
// Thread-safety: connection thread only.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "ssh/pending_steps.h"

namespace velmora {

// A tunnel the server opened: its id here, and the local end for the carried connection.
struct OpenedTunnel {
  std::uint64_t id = 0;
  int peer_fd = -1;
};
// Called once, on the connection thread, with the opened tunnel or the reason it did not open.
using TunnelOpened = std::function<void(Result<OpenedTunnel>)>;

class TunnelPumps {
 public:
  TunnelPumps(ssh_session session, ssh_event event, PendingSteps& pending);
  TunnelPumps(const TunnelPumps&) = delete;
  TunnelPumps& operator=(const TunnelPumps&) = delete;

  // Opens a direct-tcpip channel to host:port (originator 127.0.0.1:0) and pumps it.
  void open(std::string host, std::uint16_t port, TunnelOpened opened);
  // Stops the pumps and closes the channel and the local end.
  void close(std::uint64_t id);
  void close_all();

 private:
  // A direct-tcpip channel and the two pumps between it and `local_fd`.
  struct Tunnel {
    ssh_channel channel = nullptr;
    ssh_connector to_channel = nullptr;
    ssh_connector from_channel = nullptr;
    int local_fd = -1;
    ssh_channel_callbacks_struct callbacks{};
  };

  std::uint64_t pump(ssh_channel channel, int local_fd);
  void stop_pumps(Tunnel& tunnel);
  static void on_tunnel_end(ssh_session, ssh_channel, void* userdata);

  ssh_session session_;
  ssh_event event_;
  PendingSteps& pending_;
  std::map<std::uint64_t, std::unique_ptr<Tunnel>> tunnels_;
  std::uint64_t next_id_ = 1;
};

}  // namespace velmora
