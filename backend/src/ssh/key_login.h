#pragma once
// Key-file login: expand and read the profile's keyPath, parse it, ask for the passphrase only
// when the key needs one (once per connect; a wrong one forgets the profile's credentials),
// then offer the key by public-key login.
//
// Thread-safety: a coroutine inside one connect, under the profile's connect lock.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connect_context.h"
#include "ssh/connection.h"
#include "ssh/ssh_profile.h"

namespace velmora {

// True when the server accepted the key, false when it refused (or the connection ended after
// the request); errors: "No key file set", "Could not read key {path}: …", "Could not decrypt
// key {path}: …", the credential's error ("Cancelled by user").
Task<Result<bool>> authenticate_with_key_file(std::shared_ptr<ConnectContext> context,
                                              std::shared_ptr<SshConnection> client, SshProfile profile,
                                              std::string user, std::uint64_t generation);

}  // namespace velmora
