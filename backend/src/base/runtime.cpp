#include "base/runtime.h"

namespace velmora {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
  if (worker_threads == 0) worker_threads = 1;
  workers_.reserve(worker_threads);
  for (unsigned i = 0; i < worker_threads; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  std::call_once(shutdown_once_, [this] {
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    blocking_.stop();
    blocking_.join();
  });
}

void Runtime::spawn(Task<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

std::uint64_t ChangeSignal::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void ChangeSignal::raise() {
  std::vector<std::weak_ptr<Channel>> woken;
  {
    std::lock_guard lock(mutex_);
    ++version_;
    woken.swap(waiters_);
  }
  for (auto& weak : woken) {
    if (auto channel = weak.lock()) channel->try_send(std::error_code{}, true);
  }
}

Task<std::uint64_t> ChangeSignal::wait_past(std::uint64_t seen) {
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  {
    std::lock_guard lock(mutex_);
    if (version_ > seen) co_return version_;
    // Drop the entries of waiters that were cancelled, so a long-lived signal does not grow.
    std::erase_if(waiters_, [](const std::weak_ptr<Channel>& w) { return w.expired(); });
    waiters_.push_back(channel);
  }
  co_await channel->async_receive(asio::use_awaitable);
  co_return version();
}

Task<void> StopSignal::wait() {
  std::uint64_t seen = 0;
  while (!stopped()) seen = co_await changes_.wait_past(seen);
}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await slot_.async_send(std::error_code{}, true, asio::use_awaitable);
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  slot_.try_receive([](std::error_code, bool) {});
}

}  // namespace velmora
