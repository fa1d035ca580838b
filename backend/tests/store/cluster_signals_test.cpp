/*
 * Checks how raises for a cluster id wake the coroutines that watch it. Each wait runs on the
 * Runtime while the test thread follows it through a future: a 50 ms timeout stands for "still
 * waiting", and get() returns once it has woken. A raise counts only for subscriptions that
 * already exist.
 */
#include "store/cluster_signals.h"

#include <gtest/gtest.h>

#include <future>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(ClusterSignals, ARaiseWithoutWatchersCreatesNothingAndWakesNoLaterWatcher) {
  Runtime runtime(2, 1);
  ClusterSignals signals;
  signals.raise("k8s-1");
  EXPECT_FALSE(signals.has_signal("k8s-1"));
  auto subscription = signals.watch("k8s-1");
  auto waiting = asio::co_spawn(runtime.io(), subscription.changed(), asio::use_future);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  signals.raise("k8s-1");
  waiting.get();
}

TEST(ClusterSignals, ManyRaisesBeforeALookAreOneChange) {
  Runtime runtime(2, 1);
  ClusterSignals signals;
  auto subscription = signals.watch("k8s-1");
  // Raises are not queued. All five satisfy the first wait together, and the second finds nothing
  // left to report.
  for (int i = 0; i < 5; ++i) signals.raise("k8s-1");
  asio::co_spawn(runtime.io(), subscription.changed(), asio::use_future).get();
  auto again = asio::co_spawn(runtime.io(), subscription.changed(), asio::use_future);
  EXPECT_EQ(again.wait_for(50ms), std::future_status::timeout);
  // The same pending wait is used for both raises: the foreign id must leave it asleep, and its
  // own id must end it.
  signals.raise("k8s-2");
  EXPECT_EQ(again.wait_for(50ms), std::future_status::timeout) << "another cluster's raise";
  signals.raise("k8s-1");
  again.get();
}

TEST(ClusterSignals, AWaitRacesAgainstAStopSignal) {
  Runtime runtime(2, 1);
  ClusterSignals signals;
  for (bool stop_wins : {false, true}) {
    StopSignal stop;
    auto subscription = signals.watch("k8s-1");
    // The closure outlives the coroutine that reads its captures.
    auto race = [&]() -> Task<int> {
      // The operator cancels the side that lost. The index follows the order of the operands, so 0
      // means the stop won and 1 the raise.
      auto which = co_await (stop.wait() || subscription.changed());
      co_return static_cast<int>(which.index());
    };
    auto raced = asio::co_spawn(runtime.io(), race(), asio::use_future);
    EXPECT_EQ(raced.wait_for(50ms), std::future_status::timeout) << "neither side has happened yet";
    if (stop_wins) stop.stop();
    else signals.raise("k8s-1");
    EXPECT_EQ(raced.get(), stop_wins ? 0 : 1);
    // The side that lost was cancelled without taking anything: the next raise still wakes.
    auto next = asio::co_spawn(runtime.io(), subscription.changed(), asio::use_future);
    signals.raise("k8s-1");
    // A bounded wait turns a lost wake-up into a failure with a message, where get() would hang.
    EXPECT_EQ(next.wait_for(5s), std::future_status::ready) << (stop_wins ? "stop won" : "the raise won");
  }
}

}  // namespace
}  // namespace velmora
