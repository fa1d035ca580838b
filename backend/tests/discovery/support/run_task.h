#pragma once
// Runs one task on the runtime and waits for its value (test side only).

#include <optional>
#include <type_traits>

#include "base/runtime.h"

namespace velmora::testing {

template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(runtime.io(), std::move(task), asio::use_future).get();
    return;
  } else {
    // co_spawn needs a default-constructible value for its exception path; Result<T> has none.
    auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> { co_return co_await std::move(inner); };
    return std::move(*asio::co_spawn(runtime.io(), wrapped(std::move(task)), asio::use_future).get());
  }
}

}  // namespace velmora::testing
