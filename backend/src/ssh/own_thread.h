#pragma once
// Blocking work off the Asio workers: bounded pieces (a small file read, a local socket exchange
// with a time-out) on a short-lived thread of their own, and longer ones (a key derivation) on the
// application's blocking pool when the layer was given it.
//
// Thread-safety: the work runs on its thread; the awaiting task resumes on its executor.

#include <optional>
#include <thread>
#include <type_traits>

#include "base/runtime.h"

namespace velmora {

// The thread always sends, so nothing means the wait was cancelled (a stop, a deadline): that
// ends the awaiter as an aborted operation, never with a made-up value.
template <class R>
Task<R> await_thread_value(typename OneShot<R>::Receiver receiver) {
  auto value = co_await receiver.receive();
  if (!value) throw asio::system_error(asio::error::operation_aborted);
  co_return std::move(*value);
}

// Starts `work` at once (not when the result is awaited); the thread outlives an abandoned
// awaiter, and its value is then dropped.
template <class F>
Task<std::invoke_result_t<F>> start_on_own_thread(F work) {
  using R = std::invoke_result_t<F>;
  auto [sender, receiver] = OneShot<R>::make();
  std::thread([work = std::move(work), sender = std::move(sender)]() mutable {
    sender.send(work());
  }).detach();
  return await_thread_value<R>(std::move(receiver));
}

// Starts `work` at once on `pool`, or on a thread of its own when there is none. An awaiter that
// gives up (a stop, a deadline) leaves the work to finish alone, and its value is then dropped.
// Nothing when the pool went away before the work ran.
template <class F>
Task<std::optional<std::invoke_result_t<F>>> run_blocking_work(std::optional<asio::any_io_executor> pool, F work) {
  using R = std::invoke_result_t<F>;
  auto [sender, receiver] = OneShot<R>::make();
  auto job = [work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); };
  if (pool) {
    asio::post(*pool, std::move(job));
  } else {
    std::thread(std::move(job)).detach();
  }
  co_return co_await receiver.receive();
}

template <class F>
Task<std::invoke_result_t<F>> run_on_own_thread(F work) {
  auto running = start_on_own_thread(std::move(work));
  co_return co_await std::move(running);
}

}  // namespace velmora
