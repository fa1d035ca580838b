#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Takes what is ready and finishes it at once, until the queue is empty.
std::vector<QueuedEvent> take_each(EventQueue& queue) {
  std::vector<QueuedEvent> seen;
  for (auto ready = queue.take_ready(); !ready.empty(); ready = queue.take_ready()) {
    for (auto& event : ready) {
      seen.push_back(std::move(event));
      queue.finished(queue.page());
    }
  }
  return seen;
}

TEST(EventQueueTest, WakesOncePerBatchAndKeepsEmissionOrder) {
  EventQueue queue(8);
  EXPECT_TRUE(queue.push("src:lines", "1"));
  EXPECT_FALSE(queue.push("src:status", "2"));
  auto events = queue.take_ready();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "src:lines");
  EXPECT_EQ(events[1].payload_json, "2");
  EXPECT_TRUE(queue.push("prompt", "3"));
}

TEST(EventQueueTest, ClearDropsWhatTheOldPageWouldHaveReceived) {
  EventQueue queue;
  int dropped = 0;
  queue.push("src:lines", "old", [&] { ++dropped; });
  queue.clear();
  EXPECT_EQ(dropped, 1);
  queue.push("src:lines", "new");
  auto events = queue.take_ready();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, "new");
}

TEST(EventQueueTest, EventsOfEachThreadStayInOrder) {
  EventQueue queue;
  constexpr int per_thread = 2000;
  std::vector<std::thread> emitters;
  for (int t = 0; t < 4; ++t) {
    emitters.emplace_back([&queue, t] {
      for (int i = 0; i < per_thread; ++i) queue.push(std::to_string(t), std::to_string(i));
    });
  }
  std::vector<QueuedEvent> seen;
  while (seen.size() < 4 * per_thread) {
    for (auto& event : take_each(queue)) seen.push_back(std::move(event));
  }
  for (auto& emitter : emitters) emitter.join();
  std::vector<int> next(4, 0);
  for (const auto& event : seen) {
    const int t = std::stoi(event.name);
    EXPECT_EQ(std::stoi(event.payload_json), next[t]++);
  }
}

// The page is handed no more than the bound at once, the next goes as soon as one finishes, and
// every event goes exactly once, in order.
TEST(EventQueueTest, HandsOverNoMoreThanTheBoundAtOnce) {
  for (const std::size_t bound : {1u, 2u, 3u}) {
    SCOPED_TRACE(bound);
    EventQueue queue(bound);
    constexpr int events = 7;
    for (int i = 0; i < events; ++i) queue.push("src:lines", std::to_string(i));
    std::vector<int> order;
    std::size_t running = 0;
    std::size_t done = 0;
    while (done < events) {
      auto ready = queue.take_ready();
      running += ready.size();
      ASSERT_GT(running, 0u) << "nothing in flight, yet nothing handed over";
      ASSERT_LE(running, bound);
      ASSERT_EQ(queue.in_flight(), running);
      ASSERT_EQ(queue.unfinished(), events - done);
      for (auto& event : ready) order.push_back(std::stoi(event.payload_json));
      EXPECT_TRUE(queue.take_ready().empty()) << "handed over again before anything finished";
      queue.finished(queue.page());
      --running;
      ++done;
    }
    ASSERT_EQ(order.size(), static_cast<std::size_t>(events));
    for (int i = 0; i < events; ++i) EXPECT_EQ(order[i], i);
  }
}

// While the page runs as many as the bound, a push needs no wake-up: the finish of one of them
// hands the next over. Once there is room again, a push wakes the consumer.
TEST(EventQueueTest, WakesOnlyWhenThereIsRoom) {
  EventQueue queue(1);
  EXPECT_TRUE(queue.push("src:lines", "a"));
  ASSERT_EQ(queue.take_ready().size(), 1u);
  EXPECT_FALSE(queue.push("src:lines", "b"));
  queue.finished(queue.page());
  ASSERT_EQ(queue.take_ready().size(), 1u);
  queue.finished(queue.page());
  EXPECT_TRUE(queue.take_ready().empty());
  EXPECT_TRUE(queue.push("src:lines", "c"));
}

// A new page is not held back by calls to the old one that never finish, and a late finish of
// such a call makes no room that belongs to the new page's events.
TEST(EventQueueTest, CallsToAnOldPageNeitherHoldNorFreeTheNewOne) {
  EventQueue queue(1);
  queue.push("src:lines", "old");
  ASSERT_EQ(queue.take_ready().size(), 1u);
  const std::uint64_t old_page = queue.page();
  queue.clear();
  EXPECT_EQ(queue.unfinished(), 0u);
  queue.push("src:lines", "new-1");
  queue.push("src:lines", "new-2");
  auto ready = queue.take_ready();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload_json, "new-1");
  queue.finished(old_page);
  EXPECT_TRUE(queue.take_ready().empty());
  queue.finished(queue.page());
  ready = queue.take_ready();
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload_json, "new-2");
}

}  // namespace
}  // namespace velmora
