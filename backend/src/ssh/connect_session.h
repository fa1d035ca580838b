#pragma once
// Connecting one profile: read it once, check the port, get the password before any traffic,
// open the transport under the connect deadline, log in by the profile's auth kind.
//
// Thread-safety: a coroutine, always under the profile's connect lock (get_session).

#include <memory>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connect_context.h"

namespace velmora {

// A new, authenticated session with 0 users, or the connect's one error ("Unknown SSH
// connection: {id}", "SSH {user}@{host}:{port}: …", "Cancelled by user", …).
Task<Result<std::shared_ptr<PooledSession>>> connect_session(std::shared_ptr<ConnectContext> context,
                                                             std::string profile_id);

}  // namespace velmora
