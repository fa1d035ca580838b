/*
 * Lists the pods the selector matches, prepares one kubeconfig for the whole run, then reads the
 * pods one after another into the same output. A stop wins over whatever is in progress and over
 * failures seen so far. An expired login ends the loop at once, while another failing read is only
 * remembered and the remaining pods are still read.
 */
#include "sources/pods_in_turn.h"

#include <asio/experimental/awaitable_operators.hpp>

#include "discovery/cluster_hints.h"
#include "discovery/cluster_run.h"
#include "discovery/default_container.h"
#include "sources/pod_process.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;

// One of the source's pods, its container named: no tool has to choose one.
OnePod one_pod(const PodContainer& pod) {
  OnePod one{pod.pod};
  if (!pod.container.empty()) one.container = pod.container;
  return one;
}

// A process that ran to its end with a nonzero code counts as a failure too, not just one of kind
// failed.
bool failed(const AttemptOutcome& outcome) {
  return outcome.kind == AttemptOutcome::Kind::failed || outcome.code != 0;
}

}  // namespace

Task<AttemptOutcome> read_pods_in_turn(SelectedPodsRequest request) {
  const SourceEnv& env = request.env;
  const ClusterProfile profile = env.cluster_profile.value_or(ClusterProfile());
  // The race yields index 0 for the listing and index 1 for the stop.
  auto listed = co_await (find_selected_containers(env.ssh, env.host, profile,
                                                   request.spec.pod_namespace.value_or(""),
                                                   request.spec.selector.value_or("")) ||
                          request.stop.wait());
  if (listed.index() == 1) co_return AttemptOutcome::stopped();
  auto& pods = std::get<0>(listed);
  if (!pods) co_return AttemptOutcome::finished(listing_error_text(pods.error()), 1);
  auto kubeconfig = co_await make_cluster_kubeconfig(env.ssh, env.host, profile);
  if (!kubeconfig) co_return AttemptOutcome::failed(kubeconfig.error());
  // A null kubeconfig gives an empty path. The local `kubeconfig` stays alive until the last pod
  // has been read.
  const std::string kubeconfig_path = *kubeconfig ? (*kubeconfig)->path() : "";
  if (!pods->empty()) request.output->emit_status("streaming", pod_count_text(pods->size()));
  std::optional<AttemptOutcome> first_failure;
  for (const auto& pod : *pods) {
    // A fresh copy for each pod, because it is moved into the process below and must be intact for
    // the next one.
    std::optional<std::string> since = request.since;
    auto point = pod_resume_point(request.resume_points.get(), pod.pod, since);
    auto process = make_pod_process(env, request.spec, one_pod(pod), std::move(since), kubeconfig_path,
                                    std::move(point));
    if (!process) continue;
    auto outcome = co_await run_pod_process(std::move(*process), request.output, request.stop, request.process);
    if (outcome.kind == AttemptOutcome::Kind::stopped || request.stop.is_stopped()) {
      co_return AttemptOutcome::stopped();
    }
    // Every later pod would be refused the same way; the source waits for a new login.
    if (failed(outcome) && is_login_expired(outcome.message)) co_return outcome;
    // Pods ending with codes 0, 2 and 1 give the outcome with code 2.
    if (failed(outcome) && !first_failure) first_failure = std::move(outcome);
  }
  co_return first_failure.value_or(AttemptOutcome::finished("", 0));
}

}  // namespace velmora
