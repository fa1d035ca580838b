/*
 * Exercises the coroutine runtime and its signalling types with real threads: blocking work,
 * shutdown, bounded waiting, one-shot delivery, change and stop signals, and the async mutex. Test
 * bodies run outside the runtime and block on futures, while the tasks they start run on its
 * workers. Objects that tasks reach by reference are kept alive until those tasks have ended.
 */
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <random>

namespace velmora {
namespace {

// Starts the task on the runtime and blocks until its result arrives; an exception from the task
// is rethrown by get. Call it from the test's thread, since blocking a worker could keep the task
// from running.
template <class T>
T run_on(Runtime& runtime, Task<T> task) {
  return asio::co_spawn(runtime.io(), std::move(task), asio::use_future).get();
}

TEST(Runtime, RunBlockingReturnsTheValueToTheAwaitingTask) {
  Runtime runtime(2, 2);
  int value = run_on(runtime, [&]() -> Task<int> {
    co_return co_await run_blocking(runtime.blocking_pool(), [] { return 42; });
  }());
  EXPECT_EQ(value, 42);
}

// A task waits on a thread that runs until told to stop; the runtime goes away meanwhile. The
// thread is stopped and joined while the runtime can still take the task's resumption.
TEST(Runtime, ShutdownStopsAndJoinsOwnedThreadsBeforeTheTasksGo) {
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // Declared outside the inner scope, because the thread writes to it while the runtime is being
  // destroyed.
  std::atomic<bool> body_ended = false;
  std::promise<void> waiting;
  {
    Runtime runtime(2, 1);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = OneShot<int>::make();
    auto shared_sender = std::make_shared<OneShot<int>::Sender>(std::move(sender));
    // The loop ends only once the shutdown sets stop; nothing in the test does. body_ended is set
    // after the send, so finding it true shows that the thread was joined and not merely told to
    // stop.
    start_owned_thread(runtime.executor(), stop, [stop, stopped, shared_sender, &body_ended] {
      while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stopped->store(true);
      shared_sender->send(7);
      body_ended = true;
    });
    // The receiver and promise are parameters, not captures: the coroutine frame keeps its
    // parameters, while this temporary closure is gone after the statement.
    runtime.spawn([](OneShot<int>::Receiver receiver, std::promise<void>& waiting) -> Task<void> {
      waiting.set_value();
      co_await receiver.receive();
    }(std::move(receiver), waiting));
    // Ensures that the task has begun before the scope ends and destroys the runtime.
    waiting.get_future().wait();
  }
  EXPECT_TRUE(stopped->load());
  EXPECT_TRUE(body_ended);
}

TEST(Runtime, TheEndWaitsForAwaitedTasksWithinItsBound) {
  using namespace std::chrono_literals;
  Runtime runtime(2, 1);
  EXPECT_TRUE(runtime.wait_for_awaited_tasks(0ms)) << "nothing started";
  auto ended = std::make_shared<std::atomic<int>>(0);
  // The counter is passed as a shared pointer parameter, so each task holds its own share of it
  // across the sleep.
  for (int i = 0; i < 3; ++i) {
    spawn_awaited(runtime.executor(), [](std::shared_ptr<std::atomic<int>> ended) -> Task<void> {
      co_await sleep_for(30ms);
      ++*ended;
    }(ended));
  }
  EXPECT_TRUE(runtime.wait_for_awaited_tasks(10s));
  EXPECT_EQ(ended->load(), 3) << "every task had ended";

  auto stop = std::make_shared<StopSignal>();
  spawn_awaited(runtime.executor(), [](std::shared_ptr<StopSignal> stop) -> Task<void> { co_await stop->wait(); }(stop));
  // This task waits for a stop that has not come, so the 50 ms run out. Stopping it afterwards
  // lets the last wait succeed, which shows that a timed-out wait does not lose track of the task.
  EXPECT_FALSE(runtime.wait_for_awaited_tasks(50ms)) << "a task that does not end is given up on";
  stop->stop();
  EXPECT_TRUE(runtime.wait_for_awaited_tasks(10s));
}

TEST(OneShot, DeliversTheValueOrNothingWhenTheSenderIsDropped) {
  Runtime runtime(2, 1);
  auto [sender, receiver] = OneShot<std::string>::make();
  // The value is sent and the thread joined before anyone receives, so it has to be kept for the
  // later receive.
  std::thread other([s = std::move(sender)]() mutable { s.send("hello"); });
  other.join();
  EXPECT_EQ(run_on(runtime, receiver.receive()), std::optional<std::string>("hello"));

  auto [dropped, waiting] = OneShot<std::string>::make();
  { auto gone = std::move(dropped); }
  EXPECT_EQ(run_on(runtime, waiting.receive()), std::nullopt);
}

TEST(ChangeSignal, ManyRaisesWakeALaterWaiterOnceAndAnEarlierVersionAtOnce) {
  Runtime runtime(2, 1);
  ChangeSignal signal;
  // The version starts at 0 and five raises make it 5. Waiting past 0 therefore returns 5 without
  // a new raise.
  auto seen = signal.version();
  for (int i = 0; i < 5; ++i) signal.raise();
  EXPECT_EQ(run_on(runtime, signal.wait_past(seen)), 5u);

  // Version 5 is not past 5, so this wait stays pending until the next raise makes it 6. The 20 ms
  // check shows that the earlier raises left no extra wake-ups behind.
  auto waiting = asio::co_spawn(runtime.io(), signal.wait_past(5), asio::use_future);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  signal.raise();
  EXPECT_EQ(waiting.get(), 6u);
}

TEST(StopSignal, AWaitRacedAgainstAStopEndsWhenStopped) {
  using namespace asio::experimental::awaitable_operators;
  Runtime runtime(2, 1);
  StopSignal stop;
  ChangeSignal never;
  // The closure must outlive the coroutine, which reads its captures.
  auto race = [&]() -> Task<int> {
    // The index tells which operand finished first. Nothing raises never, so its version stays 0
    // and only the stop, index 0, can end the race.
    auto which = co_await (stop.wait() || never.wait_past(0));
    co_return static_cast<int>(which.index());
  };
  auto raced = asio::co_spawn(runtime.io(), race(), asio::use_future);
  stop.stop();
  EXPECT_EQ(raced.get(), 0);
}

TEST(AsyncMutex, HoldersNeverOverlapAcrossWaits) {
  Runtime runtime(4, 1);
  AsyncMutex mutex;
  std::atomic<int> inside{0}, most{0};
  auto hold = [&]() -> Task<void> {
    // The guard lives until the coroutine ends, so the lock is held across the sleep. That sleep
    // frees the worker for the other tasks, giving any overlap a chance to show in the count.
    auto guard = co_await mutex.lock();
    int now = ++inside;
    most = std::max(most.load(), now);
    co_await sleep_for(std::chrono::milliseconds(2));
    --inside;
  };
  std::vector<std::future<void>> done;
  for (int i = 0; i < 8; ++i) done.push_back(asio::co_spawn(runtime.io(), hold(), asio::use_future));
  for (auto& f : done) f.get();
  EXPECT_EQ(most.load(), 1);
}

// Lock waits that lose `||` races against short timers leave the line as it was: holders still
// never overlap, and the lock is free at the end.
TEST(AsyncMutex, CancelledLockWaitsTakeNothingAndLeaveTheLockUsable) {
  using namespace asio::experimental::awaitable_operators;
  using std::chrono::microseconds;
  Runtime runtime(4, 1);
  AsyncMutex mutex;
  std::atomic<int> inside{0}, most{0}, held{0};
  // A cancelled sleep leaves the coroutine by an exception, which would skip a plain decrement at
  // the end; the destructor runs either way.
  struct Leave {
    std::atomic<int>& inside;
    ~Leave() { --inside; }
  };
  auto hold = [&](microseconds busy) -> Task<void> {
    auto guard = co_await mutex.lock();
    // Declared after the guard and so destroyed before it: the count drops while the lock is still
    // held, and the next holder can't see a stale 1.
    Leave leave{inside};
    most = std::max(most.load(), ++inside);
    ++held;
    co_await sleep_for(busy);
  };
  auto try_hold = [&](int seed) -> Task<void> {
    std::minstd_rand random(seed);
    for (int i = 0; i < 50; ++i) {
      // Holding takes 0 to 199 microseconds once locked and the timer 0 to 299, so the timer may
      // strike while a task is waiting in line, while it holds the lock, or not in time.
      co_await (hold(microseconds(random() % 200)) || sleep_for(microseconds(random() % 300)));
    }
  };
  std::vector<std::future<void>> done;
  // Each task on a strand of its own, as Asio's `||` needs; the tasks still meet on every worker.
  for (int i = 0; i < 6; ++i) {
    done.push_back(asio::co_spawn(asio::make_strand(runtime.io()), try_hold(i + 1), asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(most.load(), 1);
  // Without at least one successful lock, the check on most would say little about exclusion.
  EXPECT_GT(held.load(), 0);
  auto take_last = [&]() -> Task<int> {
    // Index 0 means that the lock was obtained before the 5 s timer; a lock lost to a cancelled
    // wait would give 1.
    auto got = co_await (hold(microseconds(0)) || sleep_for(std::chrono::seconds(5)));
    co_return static_cast<int>(got.index());
  };
  auto last = asio::co_spawn(asio::make_strand(runtime.io()), take_last(), asio::use_future);
  EXPECT_EQ(last.get(), 0) << "the lock was left taken";
}

}  // namespace
}  // namespace velmora
