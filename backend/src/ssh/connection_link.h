#pragma once
// What the Asio side of a connection and its thread share: the queue of requests, the eventfd
// that wakes the thread for them, and the flags of the connection's end.
//
// Thread-safety: any thread; the queue has its own plain mutex, held for a few lines; the
// flags are atomic.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/runtime.h"

namespace velmora {

class ConnectionWorker;

// A piece of work for the connection thread, run there with the thread's worker.
using ConnectionRequest = std::function<void(ConnectionWorker&)>;

// Where a request sends its answer, shared by the steps that may send it.
template <class T>
using ReplyPtr = std::shared_ptr<typename OneShot<Result<T>>::Sender>;

struct ConnectionLink {
  ConnectionLink();
  ~ConnectionLink();
  ConnectionLink(const ConnectionLink&) = delete;
  ConnectionLink& operator=(const ConnectionLink&) = delete;

  // False once the thread has ended; the request is then dropped (its waiter learns that the
  // connection is lost).
  bool post(ConnectionRequest request);

  void wake();
  void drain_wake();

  // Everything queued.
  std::deque<ConnectionRequest> take();
  // Everything queued, and the queue takes no more.
  std::deque<ConnectionRequest> close_and_take();

  std::mutex mutex;
  std::deque<ConnectionRequest> requests;
  bool ended = false;
  std::atomic<bool> closed{false};
  std::atomic<bool> stop{false};
  const int wake_fd;
};

}  // namespace velmora
