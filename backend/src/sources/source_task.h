#pragma once
// The task that carries one source from its start to its end: attempt after attempt, with
// reconnects after a growing delay, a wait for a fresh login when a pod source's token expired,
// and the source's last status.
//
// Thread-safety: one task of the runtime; its file attempts run on a thread of their own.

#include <chrono>
#include <memory>

#include "base/runtime.h"
#include "lines/source_output.h"
#include "sources/local_process.h"
#include "sources/pod_watch.h"
#include "sources/source_decisions.h"
#include "sources/source_env.h"
#include "sources/source_request.h"
#include "sources/source_stop.h"

namespace velmora {

struct SourceTimings {
  BackOff back_off;
  // A pod source whose login expires after streaming longer than this resumes from the expiry.
  std::chrono::milliseconds login_resume_after{10000};
  std::chrono::milliseconds file_poll{400};
  ProcessTimings process;
  PodWatchTimings pod_watch;
};

// Runs until the source ends or is stopped; never fails.
Task<void> run_source(SourceEnv env, SourceSpec spec, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                      SourceTimings timings = {});

}  // namespace velmora
