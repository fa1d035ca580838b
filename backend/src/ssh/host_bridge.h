#pragma once
// What the SSH layer needs of the application: profiles, secrets, known hosts and questions to
// the user. Implemented by the application core (src/lib) over its settings store and prompts.
//
// Thread-safety: any thread; implementations take their own short locks.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/runtime.h"
#include "ssh/ssh_profile.h"

namespace velmora {

class HostBridge {
 public:
  virtual ~HostBridge() = default;

  // The SSH profile with this id, read from its settings entry, or nothing.
  virtual std::optional<SshProfile> get_profile(const std::string& id) = 0;
  // The stored secret "<id>:<kind>" (kind "password", "passphrase" or "token"), or nothing;
  // waits for the key that protects stored secrets first.
  virtual Task<std::optional<std::string>> get_secret(std::string id, std::string kind) = 0;
  // The trusted fingerprint of "host:port", or nothing.
  virtual std::optional<std::string> get_known_host(const std::string& host_port) = 0;
  // Trusts `fingerprint` for "host:port" from now on and saves it. A failed save keeps it
  // trusted for this run.
  virtual Task<void> save_known_host(std::string host_port, std::string fingerprint) = 0;
  // Sends a "prompt" event of `kind` with `payload` and waits for the page's answer; null when
  // the question was dropped (page reload, window closed) or the application is gone.
  virtual Task<Json> ask_user(const std::string& kind, Json payload) = 0;
};

}  // namespace velmora
