#pragma once
// What connecting one profile draws on from the SSH layer: the bridge to the application, the
// time limits, where long blocking work runs and the cache of typed credentials; and, from the
// pool that implements the rest (SshContext), the profiles' generations and leases on pooled
// sessions, which a connection through a jump host stands on. The connect code needs nothing of
// the pool beyond this, so the pool may choose that code as its default way of connecting.
//
// Thread-safety: any thread. The credential cache has its own plain mutex, held for one short
// step and never across a wait.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/agent_client.h"
#include "ssh/connection.h"
#include "ssh/host_bridge.h"
#include "ssh/session_lease.h"

namespace velmora {

// Every time limit of the layer, so that tests can shorten them.
struct SshTimings {
  std::chrono::milliseconds connect_deadline{std::chrono::seconds(25)};
  std::chrono::milliseconds channel_open_deadline{std::chrono::seconds(30)};
  std::chrono::milliseconds command_deadline{std::chrono::seconds(30)};
  ConnectionSettings connection;
  AgentBounds agent;
};

class ConnectContext {
 public:
  ConnectContext(std::shared_ptr<HostBridge> bridge, SshTimings timings);
  virtual ~ConnectContext() = default;

  HostBridge& bridge() { return *bridge_; }
  std::shared_ptr<HostBridge> shared_bridge() const { return bridge_; }
  const SshTimings& timings() const { return timings_; }

  // Where the layer's long blocking work runs (reading a key file and deriving its key): the
  // application's blocking pool, set once before the context is shared; without it, a thread of
  // its own per piece of work.
  void set_blocking_executor(asio::any_io_executor executor) { blocking_ = std::move(executor); }
  const std::optional<asio::any_io_executor>& blocking_executor() const { return blocking_; }

  // The profile's generation: raised by every drop of the profile's sessions.
  virtual std::uint64_t generation(const std::string& profile_id) = 0;
  // A lease on a pooled session of the profile, connecting a new one when none has room.
  virtual Task<Result<SessionLease>> lease_session(std::string profile_id) = 0;

  // The credential cache, keyed "{id}:{kind}"; see credentials.h.
  std::optional<std::string> cached_credential(const std::string& key);
  void cache_credential(const std::string& key, std::string value);
  void forget_credentials_with_prefix(const std::string& prefix);

  // Secrets the server refused in this run, kept as digests under their credential key: a stored
  // secret that was refused is not sent again (the user is asked instead), while a different one,
  // saved with the profile since, is tried.
  void note_refused_secret(const std::string& key, std::string_view secret);
  bool is_refused_secret(const std::string& key, std::string_view secret);

 private:
  std::shared_ptr<HostBridge> bridge_;
  SshTimings timings_;
  std::optional<asio::any_io_executor> blocking_;

  std::mutex credentials_mutex_;
  std::map<std::string, std::string> credential_cache_;
  std::map<std::string, std::string> refused_digests_;
};

}  // namespace velmora
