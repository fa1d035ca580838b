#pragma once
// The TCP connect under a direct SSH connection: the system resolver, then each address in the
// resolver's order until one connects. No socket options are set.
//
// Thread-safety: a coroutine on the caller's executor.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/runtime.h"

namespace velmora {

// The connected socket (close-on-exec), or the last address's error; "could not resolve to any
// address" when the name has none. Cancelling it closes any socket in progress.
Task<Result<int>> connect_tcp(std::string host, std::uint16_t port);

}  // namespace velmora
