#pragma once
// A pooled, authenticated connection and the counted leases by which its users hold it.
//
// Thread-safety: any thread; the count of users is atomic. One lease is held by one task at a
// time.

#include <atomic>
#include <cstdint>
#include <memory>

#include "ssh/connection.h"

namespace velmora {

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

}  // namespace velmora
