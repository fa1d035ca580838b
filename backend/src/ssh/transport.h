#pragma once
// The byte stream under a new connection and its handshake: TCP to the profile's host and port,
// or a direct-tcpip channel on the jump profile's pooled connection; then the key exchange and
// the host-key check (always against the profile's own host:port).
//
// Thread-safety: a coroutine; abandoning it closes whatever it holds (the tunnel, the jump
// lease), except a connection whose host-key question is still open: that one, with its tunnel
// and jump lease, lives until the answer (an acceptance is stored).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connect_context.h"
#include "ssh/connection.h"
#include "ssh/ssh_profile.h"

namespace velmora {

struct TransportTarget {
  std::string host;
  std::uint16_t port = 22;
  std::string host_port;
};

// A connection whose key exchange finished and whose host key was accepted; not logged in.
// Through a jump host the connection itself holds the lease on the jump profile's session
// that carries it, until the connection has ended (its thread lets go of both then).
struct Transport {
  std::shared_ptr<SshConnection> client;
};

// Errors carry no "SSH …" context: "Unknown server key" when the key was refused, "A connection
// cannot be its own jump host", "Jump host" over the jump profile's error, "Jump host could not
// reach {host:port}: …".
Task<Result<Transport>> open_transport(std::shared_ptr<ConnectContext> context, std::string profile_id,
                                       SshProfile profile, TransportTarget target);

}  // namespace velmora
