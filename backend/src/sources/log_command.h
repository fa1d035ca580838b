#pragma once
// The command lines that read Docker and pod logs: `docker logs …`, `oc logs …`, `kubectl logs …`.
//
// Thread-safety: pure function, any thread.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "sources/source_request.h"
#include "store/cluster_profiles.h"

namespace velmora {

// How much of a pod's earlier log a new stream of a pod watch shows.
enum class PodHistory {
  as_asked,  // the source's own tail and since
  whole,     // a pod that joined after the first listing: all of it
};

// One pod of a source by label selector, read on its own: the selector gives way to the pod's
// name, and every line is prefixed with its pod and container.
struct OnePod {
  std::string name;
  std::optional<std::string> container;  // chosen for this pod; else the source's own
  PodHistory history = PodHistory::as_asked;
};

struct LogCommandInputs {
  std::optional<std::string> docker_path;      // this PC's configured docker program, if any
  std::optional<ClusterProfile> cluster_profile;  // kind "k8s": the cluster as resolved for this attempt
  std::optional<std::string> resume_time;      // continue from here instead of tail/since
  std::string private_kubeconfig_path;         // used only for a profile that carries a token
  // Asks the tool for its timestamps whether or not the user did: a source that reconnects resumes at
  // the time of its last line (sources/resume_point.h takes them off again).
  bool stamp_lines = false;
  std::optional<OnePod> one_pod;  // kind "k8s": one pod of a source by label selector
};

// The program, then its arguments; [] for kinds other than "docker" and "k8s". The container or
// pod name comes last, after "--", so that a name beginning with "-" is never read as an option.
// Fails for a token profile without a server, and for a pod name that is no DNS-1123 name.
Result<std::vector<std::string>> build_log_command(const SourceSpec& spec, const LogCommandInputs& inputs);

}  // namespace velmora
