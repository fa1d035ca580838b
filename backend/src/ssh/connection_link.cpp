/*
 * Passes work to a connection thread: a post queues the request under the mutex, then signals an
 * eventfd that stays readable until the thread drains it.
 */
#include "ssh/connection_link.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace velmora {

ConnectionLink::ConnectionLink() : wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConnectionLink::~ConnectionLink() {
  if (wake_fd >= 0) ::close(wake_fd);
}

bool ConnectionLink::post(ConnectionRequest request) {
  {
    std::lock_guard lock(mutex);
    // Read under the lock that close_and_take holds while setting it, so no request can slip in
    // after the final take.
    if (ended) return false;
    requests.push_back(std::move(request));
  }
  wake();
  return true;
}

void ConnectionLink::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd, &one, sizeof one);
}

void ConnectionLink::drain_wake() {
  // One read resets the counter, so several wakes collapse into one.
  std::uint64_t count = 0;
  [[maybe_unused]] auto got = ::read(wake_fd, &count, sizeof count);
}

std::deque<ConnectionRequest> ConnectionLink::take() {
  std::lock_guard lock(mutex);
  return std::exchange(requests, {});
}

std::deque<ConnectionRequest> ConnectionLink::close_and_take() {
  std::lock_guard lock(mutex);
  ended = true;
  closed = true;
  return std::exchange(requests, {});
}

}  // namespace velmora
