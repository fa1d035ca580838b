#pragma once
// Host-key verification against the settings' known hosts: an equal fingerprint passes without
// a word; anything else is put to the user, and only a JSON true trusts (and stores) the key.
//
// Thread-safety: a coroutine; holds no lock while it waits for the user.

#include <string>

#include "base/json.h"
#include "base/runtime.h"
#include "ssh/host_bridge.h"

namespace velmora {

// The "hostkey" question for `host_port` ("Unknown host" without a stored value, "HOST KEY
// CHANGED" with `danger` when the stored one differs).
Json host_key_prompt(const std::string& host_port, const std::string& fingerprint,
                     const std::optional<std::string>& stored);

// True when the key with `fingerprint` (OpenSSH "SHA256:..." form) may be used for `host_port`.
Task<bool> check_server_key(std::shared_ptr<HostBridge> bridge, std::string host_port,
                            std::string fingerprint);

}  // namespace velmora
