#pragma once
// What the pickers of the page list: containers, kubeconfig contexts, namespaces and pods.
// Each runs one command (namespaces: up to two) and turns its output into the JSON answer.
//
// Thread-safety: each listing belongs to the call that awaits it; any number may run at once.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "discovery/cluster_run.h"
#include "ssh/ssh_context.h"

namespace velmora {

// `docker ps -a` on `host` ("" runs the bare "docker" on this PC): `ContainerSummary` objects.
Task<Result<Json>> discover_docker(std::shared_ptr<SshContext> ssh, Json tool_paths, std::string host);

// `config get-contexts -o name` of oc, or of kubectl when `cli` is exactly "kubectl": the names.
Task<Result<Json>> discover_contexts(std::shared_ptr<SshContext> ssh, Json tool_paths, std::string host,
                                     std::string cli, std::string kubeconfig);

// The names of the projects (oc), else of the namespaces, sorted by bytes. `tool` is the
// profile's tool ("oc" or "kubectl").
Task<Result<Json>> discover_namespaces(const PreparedCluster& cluster, std::string tool);

// `PodSummary` objects of the pods of `ns` (passed even when empty).
Task<Result<Json>> discover_pods(const PreparedCluster& cluster, std::string ns);

}  // namespace velmora
