/*
 * Keeps a session's user count in step with the leases on it: making a lease adds one, and
 * release, reassignment or destruction takes that one back.
 */
#include "ssh/session_lease.h"

#include <utility>

namespace velmora {

SessionLease::SessionLease(std::shared_ptr<PooledSession> session) : session_(std::move(session)) {
  session_->users.fetch_add(1);
}

SessionLease& SessionLease::operator=(SessionLease&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
  }
  return *this;
}

SessionLease::~SessionLease() { release(); }

SshConnection& SessionLease::client() const { return *session_->client; }

void SessionLease::release() {
  // Emptying the pointer first makes a repeated release, or the destructor after a move, do
  // nothing.
  if (auto session = std::exchange(session_, nullptr)) session->users.fetch_sub(1);
}

}  // namespace velmora
