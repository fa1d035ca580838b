#pragma once
// The byte stream under a new connection and its handshake: TCP to the profile's host and port,
// the key exchange, then the host-key check. Jump hosts come through here too (later).
//
// Thread-safety: a coroutine; abandoning it closes whatever it holds, except a connection whose
// host-key question is still open: that one lives until the answer (an acceptance is stored).

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "ssh/connection.h"
#include "ssh/host_bridge.h"

namespace velmora {

struct TransportTarget {
  std::string host;
  std::uint16_t port = 22;
  std::string host_port;
};

// A connection whose key exchange finished and whose host key was accepted; not logged in.
// Errors carry no context ("Unknown server key" when the key was refused).
Task<Result<std::shared_ptr<SshConnection>>> open_transport(std::shared_ptr<HostBridge> bridge,
                                                            Json profile, TransportTarget target,
                                                            ConnectionSettings settings);

}  // namespace velmora
