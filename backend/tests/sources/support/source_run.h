#pragma once
// One source run with its flusher, as start_source makes it, recorded by a RecordingSink.

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "base/support/event_bound.h"
#include "lines/support/recording_sink.h"
#include "sources/source_task.h"
#include "sources/support/attempt_runner.h"
#include "sources/support/request_of.h"

namespace velmora::testing {

// Short back-off and polls; "streaming" only with data.
inline SourceTimings fast_timings() {
  using namespace std::chrono_literals;
  SourceTimings timings;
  timings.back_off = BackOff{20ms, 60ms};
  timings.file_poll = 20ms;
  timings.process = ProcessTimings{5s, 300ms, 1ms};
  return timings;
}

struct Source {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<SourceOutput> output;
  std::optional<SourceHandle> handle;
  std::future<void> done;

  Source(TaskRunner& runner, const std::string& spec, SourceEnv env = {}, SourceTimings timings = fast_timings(),
         OutputLimits limits = {})
      : output(std::make_shared<SourceOutput>(sink, "s", limits)) {
    auto [h, stop] = make_source_stop(output);
    handle.emplace(std::move(h));
    runner.start(run_flusher(output, std::chrono::milliseconds(5)));
    done = runner.start(run_source(std::move(env), spec_of(Json::parse(spec)), output, stop, timings));
  }
  // Waits for the task's end, then for its last lines.
  void finish(std::chrono::seconds bound = kEventBound) {
    ASSERT_EQ(done.wait_for(bound), std::future_status::ready);
    output->flush_when_room();
  }
  bool has_status(const std::string& state) { return sink->wait_for_status(state); }

  // Waits until `done` holds for every line sent so far. The sink's lock is held meanwhile, so
  // the lines are read from the events it hands over.
  bool wait_lines(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds bound = kEventBound) {
    return sink->wait_for([&](const std::vector<RecordedEvent>& events) {
      std::vector<std::string> lines;
      for (const auto& event : events) {
        if (event.name != "src:lines") continue;
        for (const auto& line : event.payload["lines"]) lines.push_back(line.get<std::string>());
      }
      return done(lines);
    }, bound);
  }
};

}  // namespace velmora::testing
