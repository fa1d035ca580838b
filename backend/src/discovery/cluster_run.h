#pragma once
// Running a cluster's tool for the channels: the profile's command, with the private
// kubeconfig that its arguments name made first on the host the command runs on.
//
// Thread-safety: a prepared cluster belongs to the call that made it.

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "discovery/cluster_command.h"
#include "discovery/private_kubeconfig.h"
#include "ssh/ssh_context.h"

namespace velmora {

// The private kubeconfig of a profile that carries a token, on `host` (this PC or an SSH host);
// a null handle for any other profile.
Task<Result<std::unique_ptr<PrivateKubeconfig>>> make_cluster_kubeconfig(std::shared_ptr<SshContext> ssh,
                                                                         std::string host, ClusterProfile profile);

class PreparedCluster {
 public:
  PreparedCluster(std::shared_ptr<SshContext> ssh, ClusterCommand command,
                  std::unique_ptr<PrivateKubeconfig> kubeconfig)
      : ssh_(std::move(ssh)), command_(std::move(command)), kubeconfig_(std::move(kubeconfig)) {}

  const ClusterCommand& command() const { return command_; }

  // The program and the profile's arguments followed by `words`, on the cluster's host with its
  // command prefix.
  Task<Result<std::string>> run(std::vector<std::string> words) const;

 private:
  std::shared_ptr<SshContext> ssh_;
  ClusterCommand command_;
  std::unique_ptr<PrivateKubeconfig> kubeconfig_;  // removed when the prepared cluster goes
};

// `profile` as `get_cluster` reads it (a token attached in token mode).
Task<Result<PreparedCluster>> prepare_cluster(std::shared_ptr<SshContext> ssh, ClusterProfile profile,
                                              Json tool_paths);

}  // namespace velmora
