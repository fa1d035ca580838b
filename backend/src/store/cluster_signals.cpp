/*
 * Keeps one shared, versioned signal per cluster id: watching hands out a subscription that starts
 * at the current version, and raising wakes those waiting on it.
 */
#include "store/cluster_signals.h"

namespace velmora {

Task<void> ClusterSubscription::changed() { seen_ = co_await signal_->wait_past(seen_); }

ClusterSubscription ClusterSignals::watch(const std::string& cluster_id) {
  std::lock_guard lock(mutex_);
  auto& signal = signals_[cluster_id];
  if (!signal) signal = std::make_shared<ChangeSignal>();
  return ClusterSubscription(signal, signal->version());
}

void ClusterSignals::raise(const std::string& cluster_id) {
  std::shared_ptr<ChangeSignal> signal;
  {
    std::lock_guard lock(mutex_);
    auto found = signals_.find(cluster_id);
    if (found == signals_.end()) return;
    signal = found->second;
  }
  // Raised after the map lock is released; the pointer copied above keeps the signal alive.
  signal->raise();
}

bool ClusterSignals::has_signal(const std::string& cluster_id) const {
  std::lock_guard lock(mutex_);
  return signals_.contains(cluster_id);
}

}  // namespace velmora
