#pragma once
// Whether bubblewrap can build the web process's sandbox on this machine (user namespaces may be
// off, or the program may already run inside a container that forbids them).

#include <chrono>

#include "base/error.h"

namespace velmora {

// Runs `bwrap --ro-bind / / --unshare-all --die-with-parent /bin/true` and waits at most
// `deadline`. The error says why the sandbox cannot be used.
Status probe_web_sandbox(std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));

}  // namespace velmora
