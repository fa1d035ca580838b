#pragma once
// Running coroutines from a test: start them on the runtime and wait, always with a bound.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/runtime.h"
#include "base/support/event_bound.h"

namespace velmora::testing {

// Asio's futures need a default-constructible value; Result has none, so carry it in an optional.
template <class T>
Task<std::optional<T>> optional_of(Task<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

// Starts `task` on the runtime; get() gives its value.
template <class T>
class Started {
 public:
  Started(Runtime& runtime, Task<T> task)
      : future_(asio::co_spawn(runtime.io(), optional_of(std::move(task)), asio::use_future)) {}
  T get(std::chrono::seconds bound = std::chrono::seconds(60)) {
    if (future_.wait_for(bound) != std::future_status::ready) {
      ADD_FAILURE() << "the task did not finish in time";
      std::abort();  // a hung connection would hang the whole suite
    }
    return std::move(*future_.get());
  }

 private:
  std::future<std::optional<T>> future_;
};

template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  return Started<T>(runtime, std::move(task)).get();
}

// Runs `task` until `stop` is raised: nothing when the stop came first, and the task was then
// abandoned the way a stop abandons it in the product. The race runs on a strand of its own.
template <class T>
Task<std::optional<T>> until_stopped(Task<T> task, std::shared_ptr<StopSignal> stop) {
  using namespace asio::experimental::awaitable_operators;
  auto race = [](Task<T> task, std::shared_ptr<StopSignal> stop) -> Task<std::optional<T>> {
    auto raced = co_await (std::move(task) || stop->wait());
    if (raced.index() == 1) co_return std::nullopt;
    co_return std::optional<T>(std::get<0>(std::move(raced)));
  };
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto racing = race(std::move(task), std::move(stop));
  co_return co_await asio::co_spawn(strand, std::move(racing), asio::use_awaitable);
}

}  // namespace velmora::testing
