#pragma once
// Password login, falling back to keyboard-interactive: prompts that ask for the password get
// it, other prompts go to the user; at most five information requests are answered.
//
// Thread-safety: a coroutine inside one connect.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "ssh/connection.h"
#include "ssh/host_bridge.h"

namespace velmora {

inline constexpr int kMaxKbdintRequests = 5;

// True when the server accepted, false when it refused; an error when the connection failed.
Task<Result<bool>> authenticate_with_password(std::shared_ptr<HostBridge> bridge,
                                              std::shared_ptr<SshConnection> client,
                                              std::string user, std::string password);

// Whether a keyboard-interactive prompt asks for the password ("password" in any ASCII case).
bool prompt_asks_for_password(const std::string& prompt);

// The question put to the user for a prompt that does not ask for the password.
Json keyboard_interactive_prompt(const KbdintRequest& request, const KbdintPrompt& prompt);

}  // namespace velmora
