#pragma once
// The container a pod log reads when the source names none. kubectl 1.20 refuses such a pod when
// it has several containers ("a container name must be specified …"); later versions choose one
// and say so. The program chooses as current kubectl does and names it.
//
// Thread-safety: pure functions, any thread; a look-up belongs to the task that awaits it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "ssh/ssh_context.h"
#include "store/cluster_profiles.h"

namespace velmora {

// Whether a log command's failure text is kubectl's demand for a container name.
bool asks_for_container(std::string_view message);

// The container named by the pod's annotation kubectl.kubernetes.io/default-container when the pod
// has it, else its first container; nothing for a pod without containers.
std::optional<std::string> default_container(const Json& pod);

// Reads the pod (`get pod -n NS -o json -- POD`) with the profile's tool on `host` and answers
// its default container. `profile` is the resolved cluster: it holds the program.
Task<Result<std::string>> find_default_container(std::shared_ptr<SshContext> ssh, std::string host,
                                                 ClusterProfile profile, std::string ns, std::string pod);

// A pod a label selector picks, and the container its log is read from.
struct PodContainer {
  std::string pod;
  std::string container;
  bool operator==(const PodContainer&) const = default;
};

// The pods of a `get pods -o json` list, in its order, each with its default container. Pods
// without a container, and names that are no DNS-1123 name (one beginning with "-" would be read
// as an option), are left out.
Result<std::vector<PodContainer>> default_containers_of(std::string_view pod_list);

// Lists the pods `selector` picks (`get pods -n NS -l SELECTOR -o json`) with the profile's tool
// on `host`, each with its default container.
Task<Result<std::vector<PodContainer>>> find_selected_containers(std::shared_ptr<SshContext> ssh, std::string host,
                                                                 ClusterProfile profile, std::string ns,
                                                                 std::string selector);

}  // namespace velmora
