#pragma once
// The running log sources by source id.
//
// Thread-safety: any thread (one short lock inside).
// (For now only what the application needs to stop everything at a page reload or window
// close; starting sources arrives with the line pipeline.)

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/runtime.h"

namespace velmora {

class SourceRegistry {
 public:
  // Stops every running source and forgets it.
  void stop_all() {
    std::map<std::string, std::shared_ptr<StopSignal>> stopped;
    {
      std::lock_guard lock(mutex_);
      stopped.swap(running_);
    }
    for (auto& [id, stop] : stopped) stop->stop();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StopSignal>> running_;
};

}  // namespace velmora
