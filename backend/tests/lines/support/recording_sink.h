#pragma once
// An EventSink for tests: records every event with its parsed payload, in order, and can hold
// back delivery to imitate a page that is slower than its source.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/support/event_bound.h"
#include "lines/event_sink.h"

namespace velmora::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingSink : public EventSink {
 public:
  void emit_json_event(std::string_view name, std::string payload, Delivered delivered) override {
    auto parsed = parse_json(payload);
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), parsed ? *parsed : Json("unparsable: " + payload)});
    if (delivered) {
      if (hold_delivery_) held_.push_back(std::move(delivered));
      else delivered();
    }
    changed_.notify_all();
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Events with this name, in order.
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& event : events()) {
      if (event.name == name) out.push_back(event.payload);
    }
    return out;
  }

  // Every line of every "src:lines" event, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& batch : payloads("src:lines")) {
      for (const auto& line : batch["lines"]) out.push_back(line.get<std::string>());
    }
    return out;
  }

  // "state:message" of every "src:status" event, in order.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& status : payloads("src:status")) {
      out.push_back(status["state"].get<std::string>() + ":" + status["message"].get<std::string>());
    }
    return out;
  }

  // Waits until `done(events)` holds or the time is up; answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                std::chrono::milliseconds limit = kEventBound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
  }

  bool wait_for_status(const std::string& state, std::chrono::milliseconds limit = kEventBound) const {
    return wait_for([&](const auto& events) {
      for (const auto& e : events) {
        if (e.name == "src:status" && e.payload["state"] == state) return true;
      }
      return false;
    }, limit);
  }

  void hold_delivery(bool hold) {
    std::vector<Delivered> release;
    {
      std::lock_guard lock(mutex_);
      hold_delivery_ = hold;
      if (!hold) release.swap(held_);
    }
    for (auto& delivered : release) delivered();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  bool hold_delivery_ = false;
  std::vector<Delivered> held_;
};

}  // namespace velmora::testing
