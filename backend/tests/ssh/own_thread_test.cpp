#include "ssh/own_thread.h"

#include <future>

#include <gtest/gtest.h>

#include "base/support/event_bound.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Work that waits until the test releases it, and says when it has finished.
struct HeldWork {
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

  template <typename T>
  auto answering(T value) {
    return [released = released, finished = finished, value = std::move(value)] {
      released.wait();
      finished->store(true);
      return value;
    };
  }
  void release() { gate.set_value(); }
  // Waits (bounded) for the released work to finish.
  bool finishes() const {
    return testing::eventually([&] { return finished->load(); });
  }
};

TEST(BlockingWork, ItsValueReachesTheWaiterFromThePoolOrAThreadOfItsOwn) {
  Runtime runtime(2, 1);
  for (bool pooled : {true, false}) {
    std::optional<asio::any_io_executor> pool;
    if (pooled) pool = runtime.blocking_pool().get_executor();
    auto work = [] { return 42; };
    auto value = asio::co_spawn(runtime.io(), run_blocking_work(pool, std::move(work)), asio::use_future).get();
    EXPECT_EQ(value, std::optional<int>(42)) << (pooled ? "pool" : "own thread");
  }
}

// A key derivation cannot be interrupted: a stop or a deadline only lets its waiter go.
TEST(BlockingWork, AWaiterThatGivesUpLeavesTheWorkToFinishAlone) {
  Runtime runtime(2, 1);
  HeldWork held;
  auto work = held.answering(1);
  auto race = [&]() -> Task<std::size_t> {
    auto raced = co_await (run_blocking_work(runtime.blocking_pool().get_executor(), std::move(work)) ||
                           sleep_for(20ms));
    co_return raced.index();
  };
  auto given_up = asio::co_spawn(runtime.io(), race(), asio::use_future);
  ASSERT_EQ(given_up.wait_for(5s), std::future_status::ready) << "the waiter waits for the work";
  EXPECT_EQ(given_up.get(), 1u);
  EXPECT_FALSE(held.finished->load());
  held.release();
  EXPECT_TRUE(held.finishes());
}

// A stop while agent login waits for its shim thread cancels that wait: it must end as an
// aborted wait, whatever the value's type, and the thread finishes alone.
TEST(OwnThread, ACancelledWaitEndsAsAbortedWhileTheThreadFinishesAlone) {
  Runtime runtime(2, 1);
  HeldWork held;
  auto work = held.answering(std::string("late"));
  auto running = start_on_own_thread(std::move(work));
  auto race = [&]() -> Task<std::size_t> {
    auto raced = co_await (std::move(running) || sleep_for(20ms));
    co_return raced.index();
  };
  auto given_up = asio::co_spawn(runtime.io(), race(), asio::use_future);
  ASSERT_EQ(given_up.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(given_up.get(), 1u);
  held.release();
  EXPECT_TRUE(held.finishes());
}

}  // namespace
}  // namespace velmora
