/*
 * Checks the queue that gathers events from several threads for one receiver. push returns true
 * for the first event after the queue was emptied, which tells the caller to wake the receiver
 * just once per batch. take_all hands over everything in order and empties the queue, so the next
 * push returns true again.
 */
#include "shell/event_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

TEST(EventQueueTest, WakesOncePerBatchAndKeepsEmissionOrder) {
  EventQueue queue;
  EXPECT_TRUE(queue.push("src:lines", "1"));
  EXPECT_FALSE(queue.push("src:status", "2"));
  auto events = queue.take_all();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "src:lines");
  EXPECT_EQ(events[1].payload_json, "2");
  EXPECT_TRUE(queue.push("prompt", "3"));
}

TEST(EventQueueTest, ClearDropsWhatTheOldPageWouldHaveReceived) {
  EventQueue queue;
  queue.push("src:lines", "old");
  queue.clear();
  queue.push("src:lines", "new");
  auto events = queue.take_all();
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
  // Taken while the emitters still push, so the events arrive over several calls until all 4 x
  // 2000 = 8000 are there.
  while (seen.size() < 4 * per_thread) {
    for (auto& event : queue.take_all()) seen.push_back(std::move(event));
  }
  for (auto& emitter : emitters) emitter.join();
  // The threads may interleave freely; each one's own numbers must still run 0, 1, 2 and so on,
  // counted here by thread.
  std::vector<int> next(4, 0);
  for (const auto& event : seen) {
    const int t = std::stoi(event.name);
    EXPECT_EQ(std::stoi(event.payload_json), next[t]++);
  }
}

}  // namespace
}  // namespace velmora
