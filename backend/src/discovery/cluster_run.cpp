/*
 * Prepares a cluster once and then runs its tool with different words. The private kubeconfig is
 * made first, because its path goes into the arguments, and its handle then moves into the
 * prepared cluster so that the file is still there for later runs.
 */
#include "discovery/cluster_run.h"

#include "discovery/cli_command.h"
#include "discovery/cluster_args.h"
#include "discovery/remote_kubeconfig.h"

namespace velmora {

Task<Result<std::unique_ptr<PrivateKubeconfig>>> make_cluster_kubeconfig(std::shared_ptr<SshContext> ssh,
                                                                         std::string host, ClusterProfile profile) {
  if (!needs_private_kubeconfig(profile)) co_return std::unique_ptr<PrivateKubeconfig>();
  auto made = co_await make_kubeconfig_on_host(std::move(ssh), std::move(host), std::move(profile));
  co_return made;
}

Task<Result<std::string>> PreparedCluster::run(std::vector<std::string> words) const {
  // The words go onto a copy, so the stored command stays unchanged and can be run again.
  std::vector<std::string> argv = command_.argv;
  argv.insert(argv.end(), words.begin(), words.end());
  co_return co_await run_cli_command(ssh_, command_.host, std::move(argv), CommandPrefix::apply);
}

Task<Result<PreparedCluster>> prepare_cluster(std::shared_ptr<SshContext> ssh, ClusterProfile profile,
                                              Json tool_paths) {
  std::string host = profile.host;
  // The arguments are copied here, since the SSH context and the profile are needed again below.
  auto kubeconfig = co_await make_cluster_kubeconfig(ssh, host, profile);
  if (!kubeconfig) co_return std::move(kubeconfig).error();
  // A null handle means a profile without a token, for which the path is not used.
  std::string path = *kubeconfig ? (*kubeconfig)->path() : "";
  auto command = build_cluster_command(profile, tool_paths, path);
  if (!command) co_return std::move(command).error();
  co_return PreparedCluster(std::move(ssh), std::move(*command), std::move(*kubeconfig));
}

}  // namespace velmora
