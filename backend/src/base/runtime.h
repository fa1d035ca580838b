#pragma once
// The asynchronous runtime: one io_context on a few worker threads runs every call, every source
// and every flusher; blocking work (file tails, file reads, keyring, curl) goes to a separate pool
// so it never stalls a worker. Also the small synchronisation tools the subsystems share.
//
// Thread-safety: every type here may be used from any thread.

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

template <class T>
using Task = asio::awaitable<T>;

// A thread-safe wake-up channel. (This Asio release cannot instantiate a channel whose only
// argument is the error code, so it carries a flag nobody reads.)
using PulseChannel = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = 4, unsigned blocking_threads = 8);
  ~Runtime();  // stops the workers and joins them
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a task that nobody awaits. An exception escaping it is swallowed here: tasks answer
  // their callers themselves and must not take the process down.
  void spawn(Task<void> task);

  // Waits, from outside the workers, up to `limit` for every task started by spawn_awaited on
  // this runtime to end. True when they all have.
  bool wait_for_awaited_tasks(std::chrono::steady_clock::duration limit);

  // Stops the io_context and joins every thread; idempotent.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  std::once_flag shutdown_once_;
};

// Starts `task` on `executor` as work that must end before its runtime goes (a source and its
// clean-up): the program's end waits for it, within a bound, through wait_for_awaited_tasks. An
// exception escaping it is swallowed, as with Runtime::spawn.
void spawn_awaited(const asio::any_io_executor& executor, Task<void> task);

// Starts `body` on a thread of its own, for blocking work that lasts as long as a task (a file
// tail follows for hours, so it cannot hold a thread of the bounded blocking pool). When the
// runtime that owns `executor` shuts down it raises `stop` and joins the thread before its
// io_context goes: `body` must return soon after `stop` is set, and whatever it completes at
// its end (a channel send that resumes a task) still finds a live runtime.
void start_owned_thread(const asio::any_io_executor& executor, std::shared_ptr<std::atomic<bool>> stop,
                        std::function<void()> body);

// Runs `fn` on the blocking pool; the awaiting task resumes on its own executor.
//
// g++ 12 destroys a class-type temporary that appears inside a co_await operand twice (for
// example a lambda or a braced struct passed as an argument). Give such values a name first
// and pass them with std::move: `auto work = [..] {..}; co_await run_blocking(pool, std::move(work));`
template <class F>
Task<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F fn) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    auto work = [fn = std::move(fn)]() mutable -> Task<void> { fn(); co_return; };
    co_await asio::co_spawn(pool.get_executor(), std::move(work), asio::use_awaitable);
  } else {
    // co_spawn needs a default-constructible result for its exception path.
    auto work = [fn = std::move(fn)]() mutable -> Task<std::optional<R>> { co_return std::optional<R>(fn()); };
    std::optional<R> result = co_await asio::co_spawn(pool.get_executor(), std::move(work), asio::use_awaitable);
    co_return std::move(*result);
  }
}

// Waits for `duration` on the current executor.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// A one-shot value: the sender delivers at most one value; a sender dropped without sending
// delivers "nothing" (std::nullopt), so a receiver never waits for a sender that is gone.
template <class T>
class OneShot {
  using Channel = asio::experimental::concurrent_channel<void(std::error_code, std::optional<T>)>;

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        channel_ = std::move(other.channel_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // Delivers `value`; later sends are ignored.
    void send(T value) {
      if (auto channel = std::exchange(channel_, nullptr)) {
        channel->try_send(std::error_code{}, std::optional<T>(std::move(value)));
      }
    }
    bool sent() const { return channel_ == nullptr; }

   private:
    void drop() {
      if (auto channel = std::exchange(channel_, nullptr)) {
        channel->try_send(std::error_code{}, std::optional<T>{});
      }
    }
    std::shared_ptr<Channel> channel_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    // The sent value, or nothing when the sender was dropped. Cancellable.
    Task<std::optional<T>> receive() {
      auto [error, value] = co_await channel_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return std::nullopt;
      co_return std::move(value);
    }

   private:
    std::shared_ptr<Channel> channel_;
  };

  static std::pair<Sender, Receiver> make(asio::any_io_executor executor) {
    auto channel = std::make_shared<Channel>(std::move(executor), 1);
    return {Sender(channel), Receiver(channel)};
  }
};

// A version counter that wakes every waiter when raised. Raises coalesce: a waiter learns that
// something changed since the version it saw, not how often.
class ChangeSignal {
 public:
  std::uint64_t version() const;
  void raise();
  // Returns once the version is past `seen` (at once when it already is). Cancellable.
  Task<std::uint64_t> wait_past(std::uint64_t seen);

 private:
  using Channel = PulseChannel;
  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  std::vector<std::shared_ptr<Channel>> waiters_;
};

// A flag that can be set once and awaited: a source's stop signal.
class StopSignal {
 public:
  void stop() { if (!stopped_.exchange(true)) changes_.raise(); }
  bool stopped() const { return stopped_.load(); }
  // Returns when stop() has been called (at once when it already was). Cancellable.
  Task<void> wait();

 private:
  std::atomic<bool> stopped_{false};
  ChangeSignal changes_;
};

// A first-come first-served asynchronous lock; may be held across waits (unlike std::mutex).
class AsyncMutex {
  using Channel = PulseChannel;

 public:
  explicit AsyncMutex(asio::any_io_executor executor) : slot_(std::move(executor), 1) {}

  class Guard {
   public:
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { if (owner_) owner_->unlock(); }

   private:
    AsyncMutex* owner_;
  };

  Task<Guard> lock();

 private:
  void unlock();
  Channel slot_;
};

}  // namespace velmora
