#pragma once
// Why a Docker log stream ended: `docker logs -f` ends with 0 when its container stops, which
// alone does not tell a stopped container from a broken stream.
//
// Thread-safety: pure function, any thread; a look-up belongs to the task that awaits it.

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/ssh_context.h"

namespace velmora {

// The status text for a container in Docker's state `state` ("exited", "paused" …); nothing for
// a running one.
std::optional<std::string> container_state_text(const std::string& container, const std::string& state);

// Asks `program inspect` on `host` for the container's state: "Container web stopped", "No such
// container: web", …; nothing when it runs or the answer says nothing clear.
Task<std::optional<std::string>> container_stop_reason(std::shared_ptr<SshContext> ssh, std::string host,
                                                       std::string program, std::string container);

}  // namespace velmora
