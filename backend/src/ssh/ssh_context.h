#pragma once
// The SSH layer's shared state: the bridge to the application, the pool of authenticated
// connections per profile, the per-profile connect locks and the cache of typed credentials.
// Owned by the application state and shared with every running user of SSH.
//
// Thread-safety: any thread. Each map has its own plain mutex, held for one short step and never
// together with another; the per-profile connect lock is asynchronous and held across waits.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/runtime.h"
#include "ssh/agent_client.h"
#include "ssh/connection.h"
#include "ssh/host_bridge.h"

namespace velmora {

class SshContext;
struct PooledSession;

// One counted use of a pooled session: +1 on its users when made, -1 when released. Move-only.
class SessionLease {
 public:
  explicit SessionLease(std::shared_ptr<PooledSession> session);
  SessionLease(SessionLease&& other) noexcept = default;
  SessionLease& operator=(SessionLease&& other) noexcept;
  ~SessionLease();

  PooledSession& session() const { return *session_; }
  SshConnection& client() const;
  void release();

 private:
  std::shared_ptr<PooledSession> session_;
};

// One connected, authenticated connection. A connection through a jump host holds its lease on
// the jump profile's session itself (see transport.h).
struct PooledSession {
  std::shared_ptr<SshConnection> client;
  std::atomic<std::uint64_t> users{0};
  // The profile's generation when the connect started; a session of an older generation
  // serves its own caller but never enters the pool.
  std::uint64_t generation = 0;

  bool closed() const { return !client || client->is_closed(); }
};

// How a new session is made for a profile: connect_session, or a stand-in in tests.
using SessionConnector = std::function<Task<Result<std::shared_ptr<PooledSession>>>(
    std::shared_ptr<SshContext>, std::string profile_id)>;

// Every time limit of the layer, so that tests can shorten them.
struct SshTimings {
  std::chrono::milliseconds connect_deadline{std::chrono::seconds(25)};
  std::chrono::milliseconds channel_open_deadline{std::chrono::seconds(30)};
  std::chrono::milliseconds command_deadline{std::chrono::seconds(30)};
  ConnectionSettings connection;
  AgentBounds agent;
};

class SshContext : public std::enable_shared_from_this<SshContext> {
 public:
  static constexpr std::uint64_t kMaxUsersPerSession = 8;

  explicit SshContext(std::shared_ptr<HostBridge> bridge);
  // `connector` empty: connect_session.
  SshContext(std::shared_ptr<HostBridge> bridge, SshTimings timings,
             SessionConnector connector = {});

  HostBridge& bridge() { return *bridge_; }
  std::shared_ptr<HostBridge> shared_bridge() const { return bridge_; }
  const SshTimings& timings() const { return timings_; }
  const SessionConnector& connector() const { return connector_; }

  // Where the layer's long blocking work runs (reading a key file and deriving its key): the
  // application's blocking pool, set once before the context is shared; without it, a thread of
  // its own per piece of work.
  void set_blocking_executor(asio::any_io_executor executor) { blocking_ = std::move(executor); }
  const std::optional<asio::any_io_executor>& blocking_executor() const { return blocking_; }

  // Forgets the profile's typed credentials, takes its sessions out of the pool and
  // disconnects them in the background. Never fails, never waits. Leased sessions keep their
  // holders, but their channels end.
  void drop_profile_sessions(const std::string& profile_id);

  // The profile's generation: raised by every drop_profile_sessions.
  std::uint64_t generation(const std::string& profile_id);

  // The pool, for get_session.
  std::shared_ptr<AsyncMutex> connect_lock(const std::string& profile_id);
  // Sweeps the profile's closed sessions, then leases the first one with room.
  std::optional<SessionLease> lease_pooled(const std::string& profile_id);
  // Leases a new session and appends it to the pool unless its generation is stale.
  SessionLease admit(const std::string& profile_id, std::shared_ptr<PooledSession> session);
  // The users of each pooled session of the profile, in pool order (for diagnostics and tests).
  std::vector<std::uint64_t> pooled_users(const std::string& profile_id);

  // The credential cache, keyed "{id}:{kind}"; see credentials.h.
  std::optional<std::string> cached_credential(const std::string& key);
  void cache_credential(const std::string& key, std::string value);
  void forget_credentials_with_prefix(const std::string& prefix);

 private:
  std::shared_ptr<HostBridge> bridge_;
  SshTimings timings_;
  SessionConnector connector_;
  std::optional<asio::any_io_executor> blocking_;

  std::mutex sessions_mutex_;
  std::map<std::string, std::vector<std::shared_ptr<PooledSession>>> sessions_;
  std::map<std::string, std::uint64_t> generations_;  // with sessions_

  std::mutex connect_locks_mutex_;
  std::map<std::string, std::shared_ptr<AsyncMutex>> connect_locks_;

  std::mutex credentials_mutex_;
  std::map<std::string, std::string> credential_cache_;
};

// A lease on a pooled session of the profile, connecting a new one when none has room. Errors
// are connect_session's, unchanged. Abandoning it leaves the pool as it was.
Task<Result<SessionLease>> get_session(std::shared_ptr<SshContext> context, std::string profile_id);

}  // namespace velmora
