#pragma once
// An operation raced against a deadline. The race (`operation || timer`) is not safe against two
// worker threads completing both of its sides at once, so it runs on a strand of its own; the
// caller resumes on its own executor.
//
// Thread-safety: a coroutine of the caller's task.

#include <chrono>
#include <optional>
#include <utility>

#include "base/runtime.h"

namespace velmora {

namespace deadline_detail {

template <class T>
Task<std::optional<T>> race_here(Task<T> operation, std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto raced = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::optional<T>(std::get<0>(std::move(raced)));
}

}  // namespace deadline_detail

// The operation's value, or nothing when `limit` passed first (the operation was then cancelled
// and has ended). `operation` must not have started: it runs on the strand.
template <class T>
Task<std::optional<T>> within_deadline(Task<T> operation, std::chrono::steady_clock::duration limit) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto race = deadline_detail::race_here(std::move(operation), limit);
  co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

}  // namespace velmora
