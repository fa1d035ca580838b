#pragma once
// Agent login: the agent is a Unix socket (agentPath, or $SSH_AUTH_SOCK when it is empty or
// "pageant" in any case). Each plain key of the agent is offered by its own run of libssh's
// agent login over a one-key shim, so a refused signature moves on to the next key;
// certificates are skipped.
//
// Thread-safety: a coroutine inside one connect; the agent and the shim are served on threads
// of their own, never on the connection's thread or an Asio worker.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/agent_client.h"
#include "ssh/connection.h"
#include "ssh/ssh_profile.h"

namespace velmora {

// The agent socket's path; "No SSH agent found (SSH_AUTH_SOCK is not set)" when the profile
// relies on SSH_AUTH_SOCK and it is unset or empty.
Result<std::string> choose_agent_socket(const SshProfile& profile);

// True when the server accepted one of the agent's keys, false when none; errors: "No SSH
// agent found …", "SSH agent: {}", "The SSH agent has no keys loaded". Nothing is kept.
Task<Result<bool>> login_with_agent(std::shared_ptr<SshConnection> client, SshProfile profile,
                                    std::string user, AgentBounds bounds);

}  // namespace velmora
