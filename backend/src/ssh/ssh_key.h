#pragma once
// A parsed private key, as the key readers make it and public-key login offers it.
//
// Thread-safety: it belongs to no session, so any thread may hand it over.

#include <memory>

struct ssh_key_struct;

namespace velmora {

// libssh's key, freed with the last holder.
using SshKeyPtr = std::shared_ptr<ssh_key_struct>;

}  // namespace velmora
