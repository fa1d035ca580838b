#pragma once
// "streaming" once per attempt: with the first data, or after a quiet start time, whichever
// comes first; never for a quiet attempt (a pod stream).
//
// Thread-safety: any thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/runtime.h"
#include "lines/source_output.h"

namespace velmora {

class StreamingPromoter {
 public:
  // Starts the timer on `executor`; it holds the output only weakly.
  StreamingPromoter(asio::any_io_executor executor, const std::shared_ptr<SourceOutput>& output, bool quiet,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(1500));
  // Aborts the timer: an attempt that ends before the delay never reports "streaming" by it.
  ~StreamingPromoter();

  // Sends "streaming" unless it was sent already (data arrived).
  void announce(SourceOutput& output) const;

 private:
  struct Shared {
    std::atomic<bool> announced;
    std::mutex mutex;  // orders the timer's status against the abort
    bool aborted = false;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora
