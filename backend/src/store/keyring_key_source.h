#pragma once
// The master key in the Secret Service (libsecret): one item with the attributes
// app=com.velmora.app and purpose=master-key, holding the key in Base64.
//
// Thread-safety: any thread; every call blocks on D-Bus, bounded by `time_limit`.

#include <chrono>
#include <memory>

#include "store/secret_protector.h"

namespace velmora {

// A source that talks to the Secret Service of the session bus. Without a session bus
// (DBUS_SESSION_BUS_ADDRESS unset) it is unavailable at once: autolaunching one would start a
// keyring nobody unlocked.
std::unique_ptr<MasterKeySource> make_keyring_key_source(
    std::chrono::milliseconds time_limit = std::chrono::seconds(5));

}  // namespace velmora
