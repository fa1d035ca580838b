#pragma once
// Bounded blocking work (a small file read, a local socket exchange with a time-out) on a
// short-lived thread of its own, so it never stalls an Asio worker. The SSH layer has no
// handle on the application's blocking pool.
//
// Thread-safety: the work runs on the new thread; the awaiting task resumes on its executor.

#include <thread>
#include <type_traits>

#include "base/runtime.h"

namespace velmora {

template <class R>
Task<R> await_thread_value(typename OneShot<R>::Receiver receiver) {
  auto value = co_await receiver.receive();
  co_return std::move(*value);  // the thread always sends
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

template <class F>
Task<std::invoke_result_t<F>> run_on_own_thread(F work) {
  auto running = start_on_own_thread(std::move(work));
  co_return co_await std::move(running);
}

}  // namespace velmora
