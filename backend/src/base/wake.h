#pragma once
// A wake-up flag for one awaiting task. notify() may come from any thread, Asio's or not; it
// wakes the task parked in wait(), or, when none is parked, the next wait() (notifies that meet
// no waiter coalesce into one). A wait supports per-operation cancellation, so it can lose an
// `||` race; it then ends with operation_aborted and leaves any later notify for the next wait.
//
// Completions are always posted to the waiter's own executor: never run on the notifying
// thread, nor under the lock. When the waiter's execution context shuts down (an io_context
// being destroyed), a parked wait is abandoned the way Asio abandons its own operations: its
// handler is destroyed, and whatever that destroys may still notify any wake without harm.
//
// Thread-safety: any thread; at most one wait at a time.

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace velmora {

namespace wake_internal {

class Service;

// A parked wait, whatever its handler's type.
class Waiter {
 public:
  Waiter(std::uint64_t ticket, Service& service) : ticket_(ticket), service_(service) {}
  virtual ~Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  std::uint64_t ticket() const { return ticket_; }
  Service& service() const { return service_; }
  // Hands the completion to the waiter's executor; the waiter is spent afterwards.
  virtual void post(std::error_code error) = 0;

 private:
  const std::uint64_t ticket_;
  Service& service_;  // of the waiter's execution context
};

template <class Handler, class Executor>
class HandlerWaiter final : public Waiter {
 public:
  HandlerWaiter(std::uint64_t ticket, Service& service, Handler handler, Executor executor)
      : Waiter(ticket, service), handler_(std::move(handler)), executor_(std::move(executor)) {}

  void post(std::error_code error) override {
    asio::post(executor_, [handler = std::move(handler_), error]() mutable { std::move(handler)(error); });
  }

 private:
  Handler handler_;
  Executor executor_;  // tracks outstanding work while the wait is parked
};

class State;

// Per execution context: the waits parked by its tasks, so that its shutdown can abandon them.
class Service : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit Service(asio::execution_context& context) : asio::execution_context::service(context) {}

  // False once the context has shut down: the wait must not park.
  bool enlist(std::uint64_t ticket, std::weak_ptr<State> state);
  void forget(std::uint64_t ticket);

 private:
  void shutdown() override;

  std::mutex mutex_;
  bool shut_down_ = false;
  std::unordered_map<std::uint64_t, std::weak_ptr<State>> parked_;
};

// What a Wake shares with the cancellation handlers its waits leave in their slots, which may
// be emitted from another thread after the wait, or the Wake itself, is gone.
class State : public std::enable_shared_from_this<State> {
 public:
  void notify();
  // Completes `waiter` at once when a notify is pending, else parks it until a notify, a
  // cancellation through `slot` or the end of its context.
  void park(std::unique_ptr<Waiter> waiter, asio::cancellation_slot slot);
  // Ends the parked wait with `ticket` (0: whichever is parked), if it is still parked, with
  // operation_aborted.
  void cancel(std::uint64_t ticket);
  // Takes the parked wait with `ticket` away without completing it.
  std::unique_ptr<Waiter> abandon(std::uint64_t ticket);

 private:
  // Under the lock: is a wait with `ticket` (0: any) parked?
  bool parked(std::uint64_t ticket) const;
  // Under the lock, so that a context shutting down meanwhile waits for it in abandon(): all
  // that touches the context (the post, the release of the waiter's work) is done before the
  // wait is struck off the context's list.
  void complete(std::error_code error);

  std::mutex mutex_;
  bool notified_ = false;
  std::unique_ptr<Waiter> waiter_;
};

std::uint64_t next_ticket();

template <class Handler>
void start_wait(State& state, Handler handler) {
  static_assert(std::is_same_v<asio::associated_cancellation_slot_t<Handler>, asio::cancellation_slot>,
                "a wait's handler uses Asio's own cancellation slot");
  auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
  auto& service = asio::use_service<Service>(asio::query(executor, asio::execution::context));
  asio::cancellation_slot slot = asio::get_associated_cancellation_slot(handler);
  using Parked = HandlerWaiter<Handler, decltype(executor)>;
  state.park(std::make_unique<Parked>(next_ticket(), service, std::move(handler), std::move(executor)), slot);
}

}  // namespace wake_internal

class Wake {
 public:
  Wake() : state_(std::make_shared<wake_internal::State>()) {}
  // A wait still parked ends with operation_aborted.
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  void notify() { state_->notify(); }

  // Completes with no error when notified, with operation_aborted when cancelled.
  template <class CompletionToken>
  auto async_wait(CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(std::error_code)>(
        [state = state_](auto handler) { wake_internal::start_wait(*state, std::move(handler)); }, token);
  }
  // The same for a task; throws asio::system_error(operation_aborted) when cancelled.
  asio::awaitable<void> wait() { return async_wait(asio::use_awaitable); }

 private:
  std::shared_ptr<wake_internal::State> state_;
};

}  // namespace velmora
