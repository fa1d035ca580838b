#pragma once
// Change signals of cluster profiles: saving, deleting or logging in a cluster wakes the pod
// sources of that cluster that wait for a fresh login.
//
// Thread-safety: any thread (one short lock inside).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/runtime.h"

namespace velmora {

// One source's view of a cluster's signal: it remembers the last version it saw.
class ClusterSubscription {
 public:
  ClusterSubscription(std::shared_ptr<ChangeSignal> signal, std::uint64_t seen)
      : signal_(std::move(signal)), seen_(seen) {}
  // Returns once the cluster changed after the last change this subscription saw (raises
  // coalesce). Cancellable, so a source can race it against its stop signal.
  Task<void> changed();

 private:
  std::shared_ptr<ChangeSignal> signal_;
  std::uint64_t seen_;
};

class ClusterSignals {
 public:
  // Subscribes to the cluster's signal, creating it when needed. Only later raises wake it.
  ClusterSubscription watch(const std::string& cluster_id);
  // Wakes every subscription of the cluster. Creates nothing when nobody ever watched it.
  void raise(const std::string& cluster_id);
  bool has_signal(const std::string& cluster_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ChangeSignal>> signals_;  // never shrinks
};

}  // namespace velmora
