#pragma once
// The attempt of a pod source given by a label selector: it lists the cluster's Running pods
// that match, runs one log stream per pod, and writes a marker when a pod joins, comes back or
// leaves. It lists again every 15 s, and soon after a pod's stream ends.
//
// Thread-safety: one task of the runtime; every pod stream is a task of its own that reaches
// the watch only through its end queue.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/runtime.h"
#include "discovery/kube_names.h"
#include "lines/source_output.h"
#include "sources/attempt_outcome.h"
#include "sources/local_process.h"
#include "sources/pod_process.h"
#include "sources/resume_point.h"
#include "sources/source_env.h"
#include "sources/source_stop.h"

namespace velmora {

struct PodWatchTimings {
  std::chrono::milliseconds relist{15000};
  std::chrono::milliseconds after_pod_end{2000};
  // A pod whose stream ended is started again only this long after the end.
  std::chrono::milliseconds restart_after{10000};
};

struct PodWatchRequest : SelectedPodsRequest {
  PodWatchTimings timings;
};

// Ends stopped, or finished with a listing's error text (code 1) or an expired login of a pod.
// Every pod stream has ended when it returns.
Task<AttemptOutcome> run_pod_watch(PodWatchRequest request);

// The pod's name when the listing line's second word is exactly "Running".
std::optional<std::string> parse_running_pod(std::string_view line);

}  // namespace velmora
