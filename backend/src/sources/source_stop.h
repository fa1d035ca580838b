#pragma once
// The stop signal of one running source, with its two sides: the SourceHandle the registry keeps
// and the StopReceiver the source's tasks watch. Stopping, and dropping the handle alike, closes
// the source's output first, so once either returns nothing more of that run reaches the page.
//
// Thread-safety: any thread.

#include <memory>

#include "base/runtime.h"
#include "lines/source_output.h"

namespace velmora {

class StopReceiver {
 public:
  explicit StopReceiver(std::shared_ptr<StopSignal> signal) : signal_(std::move(signal)) {}

  bool is_stopped() const { return signal_->stopped(); }
  // Returns once the source is told to stop (at once when it already was). Cancellable.
  Task<void> wait() const { return signal_->wait(); }

 private:
  std::shared_ptr<StopSignal> signal_;
};

class SourceHandle {
 public:
  SourceHandle(std::shared_ptr<StopSignal> signal, std::weak_ptr<SourceOutput> output)
      : signal_(std::move(signal)), output_(std::move(output)) {}
  SourceHandle(SourceHandle&&) = default;
  SourceHandle& operator=(SourceHandle&& other) noexcept {
    if (this != &other) {
      stop();
      signal_ = std::move(other.signal_);
      output_ = std::move(other.output_);
    }
    return *this;
  }
  ~SourceHandle() { stop(); }

  void stop() {
    if (auto output = output_.lock()) output->close();
    if (signal_) signal_->stop();
  }

 private:
  std::shared_ptr<StopSignal> signal_;
  std::weak_ptr<SourceOutput> output_;
};

// A connected pair for a new run writing into `output`.
inline std::pair<SourceHandle, StopReceiver> make_source_stop(const std::shared_ptr<SourceOutput>& output) {
  auto signal = std::make_shared<StopSignal>();
  return {SourceHandle(signal, output), StopReceiver(signal)};
}

}  // namespace velmora
