#pragma once
// The running log sources by source id, and their lifecycle: start (replacing a source of the
// same id), stop by id, stop of everything when the page goes away.
//
// Thread-safety: any thread. One short lock; stopping never waits for a source's tasks.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/runtime.h"
#include "lines/event_sink.h"
#include "sources/source_env.h"
#include "sources/source_request.h"
#include "sources/source_stop.h"
#include "sources/source_task.h"

namespace velmora {

class SourceRegistry {
 public:
  // Registers `handle` under `id`; a source already there is stopped before this returns.
  void replace(const std::string& id, SourceHandle handle);
  // Stops the source under `id`; nothing for an unknown id. Once this returns, nothing more of
  // that source reaches the page.
  void stop(const std::string& id);
  // Stops every source and empties the registry.
  void stop_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SourceHandle> running_;
};

// Where started sources run and what they emit into.
struct SourceHost {
  asio::any_io_executor executor;
  std::shared_ptr<EventSink> sink;
  SourceTimings timings;
  OutputLimits limits;
};

// Starts the source `id` described by `spec` (an old one of the same id stops first); never fails
// and never waits: from here on everything reaches the page as events. Settings that could not be
// read make the source's one status, "error" with the reading's error.
void start_source(SourceRegistry& registry, const SourceHost& host, const std::string& id, Result<SourceSpec> spec,
                  SourceEnv env);
void stop_source(SourceRegistry& registry, const std::string& id);

}  // namespace velmora
