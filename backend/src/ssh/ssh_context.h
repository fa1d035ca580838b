#pragma once
// The SSH layer's shared state: the bridge to the application, the pool of connections, the
// per-profile connect locks and the credential cache. Owned by the application state.
//
// Thread-safety: any thread (locks inside).
// (For now only the bridge and the drop hook: the pool arrives with the connection layer.)

#include <memory>
#include <string>

#include "ssh/host_bridge.h"

namespace velmora {

class SshContext {
 public:
  explicit SshContext(std::shared_ptr<HostBridge> bridge) : bridge_(std::move(bridge)) {}

  HostBridge& bridge() { return *bridge_; }

  // Takes every pooled connection of the profile out of the pool and disconnects it in the
  // background; does not wait for the disconnects.
  void drop_profile_sessions(const std::string& profile_id) {}

 private:
  std::shared_ptr<HostBridge> bridge_;
};

}  // namespace velmora
