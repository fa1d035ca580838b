#pragma once
// Passwords and key passphrases: a typed answer kept for this run, else the stored secret, else
// a question to the user.
//
// Thread-safety: any thread; the cache lock is never held across a wait.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/connect_context.h"
#include "ssh/ssh_profile.h"

namespace velmora {

// The secret of `kind` ("password" or "passphrase") for `profile`, or "Cancelled by user".
// A typed answer is cached unless the profile was saved or deleted after `generation` was read
// (such a connect is not pooled either).
Task<Result<std::string>> obtain_credential(std::shared_ptr<ConnectContext> context, SshProfile profile,
                                            std::string kind, std::uint64_t generation);

// Removes every typed credential of the profile ("{id}:" keys only, so "ssh-1" keeps
// "ssh-10"'s).
void forget_credentials(ConnectContext& context, const std::string& profile_id);

}  // namespace velmora
