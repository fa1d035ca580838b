#include "base/wake.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <random>
#include <thread>

#include "base/runtime.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// One waiting task and what it shares with the notifying thread.
struct WakeLine {
  Wake wake;
  std::atomic<bool> racing{false};  // the task is in a wait that an `||` may cancel
  std::atomic<int> asked{0};        // rounds the task asked a notify for
  std::atomic<int> notified{0};     // rounds whose notify has returned
};

// Each round races a wait against a timer that is already due, so the wait is mostly cancelled
// from whichever worker runs the timer, while a plain thread notifies at random. Then comes the
// window every user of a wake has: it looked at its state and found nothing, the notify lands,
// and only then does it wait. That wait must end at once.
Task<int> rounds_that_missed_their_notify(WakeLine& line, int rounds, std::thread::id notifier,
                                          std::atomic<int>& resumed_on_notifier) {
  int missed = 0;
  for (int round = 1; round <= rounds; ++round) {
    line.racing = true;
    co_await (line.wake.wait() || sleep_for(0us));
    line.racing = false;
    line.asked = round;
    for (int spins = 0; line.notified.load() < round && spins < 50'000'000; ++spins) std::this_thread::yield();
    auto woken = co_await (line.wake.wait() || sleep_for(2s));
    if (std::this_thread::get_id() == notifier) ++resumed_on_notifier;
    if (woken.index() != 0) ++missed;
    if (missed > 2) break;  // each miss costs the whole bound
  }
  co_return missed;
}

TEST(Wake, ANotifyFromAPlainThreadIsKeptForTheNextWaitAfterAWaitLostAnOrRace) {
  constexpr int kLines = 3, kRounds = 400;
  Runtime runtime(4, 1);
  std::array<WakeLine, kLines> lines;
  std::atomic<bool> done{false};
  std::thread notifier([&] {
    std::minstd_rand random(7);
    while (!done) {
      for (auto& line : lines) {
        int asked = line.asked.load();
        if (asked > line.notified.load()) {
          line.wake.notify();
          line.notified = asked;
        } else if (line.racing && random() % 3 == 0) {
          line.wake.notify();
        }
      }
    }
  });
  std::atomic<int> resumed_on_notifier{0};
  std::vector<std::future<int>> missed;
  for (auto& line : lines) {
    // Each task on a strand of its own, as Asio's `||` needs (its cancellation signals are not
    // thread-safe); the tasks still run on every worker, and the notifier on none.
    missed.push_back(asio::co_spawn(
        asio::make_strand(runtime.io()),
        rounds_that_missed_their_notify(line, kRounds, notifier.get_id(), resumed_on_notifier), asio::use_future));
  }
  for (auto& each : missed) {
    ASSERT_EQ(each.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(each.get(), 0) << "rounds whose notify was lost";
  }
  done = true;
  notifier.join();
  EXPECT_EQ(resumed_on_notifier.load(), 0) << "a waiter ran on the notifying thread";
}

// Sets the flag and notifies the wake when the task that owns it is destroyed.
struct NotifyOnExit {
  std::shared_ptr<Wake> wake;
  std::atomic<bool>* exited;
  ~NotifyOnExit() {
    wake->notify();
    *exited = true;
  }
};

// The shape of a source whose reader still waits on its channel's inbox when the program goes:
// the runtime drops the task, and what the task owned notifies the very wake it waited on.
TEST(Wake, ATaskDroppedWithItsRuntimeMayNotifyOnItsWayOut) {
  std::atomic<bool> parked{false}, exited{false};
  {
    Runtime runtime(2, 1);
    runtime.spawn([](std::shared_ptr<Wake> wake, std::atomic<bool>& parked, std::atomic<bool>& exited) -> Task<void> {
      NotifyOnExit on_exit{wake, &exited};
      parked = true;
      co_await wake->wait();
    }(std::make_shared<Wake>(), parked, exited));
    while (!parked) std::this_thread::yield();
    // The runtime stops its workers only once the task has parked in its wait.
  }
  EXPECT_TRUE(exited) << "the waiting task was leaked, not destroyed";
}

}  // namespace
}  // namespace velmora
