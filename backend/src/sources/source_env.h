#pragma once
// What a source runs against: where it runs, the Docker program, the cluster, the SSH layer, and
// for pod sources the way to look the cluster up again and to learn of a fresh login.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "discovery/cluster_command.h"
#include "ssh/ssh_context.h"
#include "store/cluster_signals.h"

namespace velmora {

struct SourceEnv {
  std::string host = "local";                 // "local" or an SSH profile id
  std::optional<std::string> docker_path;     // only for host "local"
  std::optional<ClusterProfile> cluster_profile;  // kind "k8s", as resolved
  std::shared_ptr<SshContext> ssh;
  std::optional<ClusterResolver> cluster_resolver;
  // A subscription that has seen every change so far; nothing once the application is gone.
  std::function<std::optional<ClusterSubscription>()> watch_cluster_changes;
  // A subscription to changes of an SSH host (its profile saved, its key trusted); nothing once
  // the application is gone, or without one.
  std::function<std::optional<ClusterSubscription>(const std::string& host)> watch_ssh_host;
};

}  // namespace velmora
