#pragma once
// One pod's log command for a pod source by label selector: a process on this PC or a command
// on the source's SSH host. It is quiet (the selector's status is the source's only status), and
// it goes on after the pod's last line delivered when the source reconnects.
//
// Thread-safety: building is pure; a run belongs to the task that awaits it.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"
#include "base/runtime.h"
#include "lines/source_output.h"
#include "sources/attempt_outcome.h"
#include "sources/local_process.h"
#include "sources/log_command.h"
#include "sources/remote_command.h"
#include "sources/resume_point.h"
#include "sources/source_env.h"
#include "sources/source_request.h"
#include "sources/source_stop.h"

namespace velmora {

// What a pod source by label selector reads its pods with.
struct SelectedPodsRequest {
  SourceSpec spec;
  SourceEnv env;  // as resolved for this attempt
  std::shared_ptr<SourceOutput> output;
  StopReceiver stop;
  std::optional<std::string> since;  // the source's resume time
  ProcessTimings process;
  // Where each pod's log goes on after its stream ended, kept across the source's attempts (for
  // a source that does not reconnect, they only keep kubectl's notes out of the lines).
  std::shared_ptr<PodResumePoints> resume_points;
};

// "1 pod", "N pods".
std::string pod_count_text(std::size_t count);

// A pod listing's error without the advice it carries; the source adds advice to its last status.
std::string listing_error_text(const Error& error);

using PodProcess = std::variant<LocalProcessRequest, RemoteAttempt>;

// The pod's resume point, begun for a new stream; `since` becomes the time of the pod's last line
// when it has one. Null without `points`.
std::shared_ptr<ResumePoint> pod_resume_point(PodResumePoints* points, const std::string& pod,
                                              std::optional<std::string>& since);

// `kubeconfig_path`: the private kubeconfig made once for all the source's pods, or "". Nothing
// when the pod's command cannot be made (its arguments were already used by the pod listing).
std::optional<PodProcess> make_pod_process(const SourceEnv& env, const SourceSpec& spec, OnePod pod,
                                           std::optional<std::string> since, const std::string& kubeconfig_path,
                                           std::shared_ptr<ResumePoint> point);

Task<AttemptOutcome> run_pod_process(PodProcess process, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                                     ProcessTimings timings);

}  // namespace velmora
