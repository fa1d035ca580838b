#pragma once
// What the SSH layer needs of the application: profiles, secrets, known hosts and questions to
// the user. Implemented by the application core (src/lib) over its settings store and prompts.
//
// Thread-safety: any thread; implementations take their own short locks.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/runtime.h"

namespace velmora {

class HostBridge {
 public:
  virtual ~HostBridge() = default;

  // An independent copy of the SSH profile with this id, or nothing.
  virtual std::optional<Json> get_profile(const std::string& id) = 0;
  // The stored secret "<id>:<kind>" (kind "password", "passphrase" or "token"), or nothing.
  virtual std::optional<std::string> get_secret(const std::string& id, const std::string& kind) = 0;
  // The trusted fingerprint of "host:port", or nothing.
  virtual std::optional<std::string> get_known_host(const std::string& host_port) = 0;
  // Trusts `fingerprint` for "host:port" from now on. A failed save keeps it for this run.
  virtual void save_known_host(const std::string& host_port, const std::string& fingerprint) = 0;
  // Sends a "prompt" event of `kind` with `payload` and waits for the page's answer; null when
  // the question was dropped (page reload, window closed) or the application is gone.
  virtual Task<Json> ask_user(const std::string& kind, Json payload) = 0;
};

}  // namespace velmora
