#pragma once
// The asynchronous runtime: one io_context on a few worker threads runs every call, every source
// and every flusher; blocking work (file tails, file reads, keyring, curl) goes to a separate pool
// so it never stalls a worker. Also the small synchronisation tools the subsystems share.
//
// Thread-safety: every type here may be used from any thread.

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/wake.h"

namespace velmora {

template <class T>
using Task = asio::awaitable<T>;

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
  struct Slot {
    std::mutex mutex;
    bool delivered = false;
    std::optional<T> value;
    Wake wake;

    void deliver(std::optional<T> sent) {
      {
        std::lock_guard lock(mutex);
        delivered = true;
        value = std::move(sent);
      }
      wake.notify();
    }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        drop();
        slot_ = std::move(other.slot_);
      }
      return *this;
    }
    ~Sender() { drop(); }

    // Delivers `value`; later sends are ignored.
    void send(T value) {
      if (auto slot = std::exchange(slot_, nullptr)) slot->deliver(std::optional<T>(std::move(value)));
    }
    bool sent() const { return slot_ == nullptr; }

   private:
    void drop() {
      if (auto slot = std::exchange(slot_, nullptr)) slot->deliver(std::nullopt);
    }
    std::shared_ptr<Slot> slot_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    // The sent value, or nothing when the sender was dropped or the wait was cancelled; a value
    // is received once. Cancellable.
    Task<std::optional<T>> receive() {
      for (;;) {
        {
          std::lock_guard lock(slot_->mutex);
          if (slot_->delivered) co_return std::exchange(slot_->value, std::nullopt);
        }
        auto [error] = co_await slot_->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (error) co_return std::nullopt;
      }
    }

   private:
    std::shared_ptr<Slot> slot_;
  };

  static std::pair<Sender, Receiver> make() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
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
  mutable std::mutex mutex_;
  std::uint64_t version_ = 0;
  std::vector<std::shared_ptr<Wake>> waiters_;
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
 public:
  class Guard {
   public:
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { if (owner_) owner_->unlock(); }

   private:
    AsyncMutex* owner_;
  };

  // Cancellable: a cancelled wait throws and leaves the lock to the next in line.
  Task<Guard> lock();

 private:
  // A waiter in line; `granted` is set, under the lock, when the lock is handed to it.
  struct Turn {
    Wake wake;
    bool granted = false;
  };

  void unlock();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<Turn>> line_;
};

}  // namespace velmora
