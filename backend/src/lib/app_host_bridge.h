#pragma once
// The SSH layer's way into the application: profiles, secrets and known hosts from the
// settings store, and questions to the user as "prompt" events.
//
// Thread-safety: any thread. Holds the state only weakly: once the application is gone, reads
// answer nothing and questions answer null at once.

#include <memory>

#include "ssh/host_bridge.h"

namespace velmora {

class AppState;

class AppHostBridge : public HostBridge {
 public:
  explicit AppHostBridge(std::weak_ptr<AppState> state) : state_(std::move(state)) {}

  std::optional<SshProfile> get_profile(const std::string& id) override;
  Task<std::optional<std::string>> get_secret(std::string id, std::string kind) override;
  std::optional<std::string> get_known_host(const std::string& host_port) override;
  Task<void> save_known_host(std::string host_port, std::string fingerprint) override;
  Task<Json> ask_user(const std::string& kind, Json payload) override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace velmora
