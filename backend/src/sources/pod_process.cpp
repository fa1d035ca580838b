/*
 * Prepares and runs the log command of a single pod. The pod's resume point is begun first and may
 * move the start time; the command is then built for this PC or handed to the SSH host, and
 * run_pod_process starts whichever form was made.
 */
#include "sources/pod_process.h"

#include "sources/log_command.h"

namespace velmora {

std::string pod_count_text(std::size_t count) {
  if (count == 1) return "1 pod";
  return std::to_string(count) + " pods";
}

std::string listing_error_text(const Error& error) {
  const std::string& text = error.chain().front();
  // Without the arrow paragraph, find returns npos and the whole text is kept.
  return text.substr(0, text.find("\n\n\u2192"));
}

std::shared_ptr<ResumePoint> pod_resume_point(PodResumePoints* points, const std::string& pod,
                                              std::optional<std::string>& since) {
  // `since` keeps the caller's value here, and also below when the point has no time yet.
  if (!points) return nullptr;
  auto point = points->of(pod);
  point->begin_attempt();
  if (auto last_line = point->resume_time()) since = last_line;
  return point;
}

std::optional<PodProcess> make_pod_process(const SourceEnv& env, const SourceSpec& spec, OnePod pod,
                                           std::optional<std::string> since, const std::string& kubeconfig_path,
                                           std::shared_ptr<ResumePoint> point) {
  // Read before `point` is moved into either request.
  bool stamp_lines = point && point->asks_for_stamps();
  if (env.host != "local") {
    // The remote form carries the specification instead of a finished command, so a command that
    // cannot be built gives nothing only in the local case below.
    return RemoteAttempt{env.ssh,         env.host, spec, env.cluster_profile, std::move(since), kubeconfig_path,
                         true,            std::move(point), nullptr, std::move(pod)};
  }
  LogCommandInputs inputs{env.docker_path, env.cluster_profile, std::move(since), kubeconfig_path, stamp_lines,
                          std::move(pod)};
  auto argv = build_log_command(spec, inputs);
  if (!argv || argv->empty()) return std::nullopt;
  LocalProcessRequest process;
  process.argv = std::move(*argv);
  // The program that was really started is the one named if it cannot be found.
  process.program_name = process.argv.front();
  process.strip_ansi = spec.strip_ansi;
  process.quiet = true;
  process.error_output_streams = false;
  process.resume_point = std::move(point);
  return process;
}

Task<AttemptOutcome> run_pod_process(PodProcess process, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                                     ProcessTimings timings) {
  if (auto* remote = std::get_if<RemoteAttempt>(&process)) {
    auto outcome = co_await run_remote_command(std::move(*remote), std::move(output), std::move(stop), timings);
    co_return outcome;
  }
  auto& local = std::get<LocalProcessRequest>(process);
  auto outcome = co_await run_local_process(std::move(local), std::move(output), std::move(stop), timings);
  co_return outcome;
}

}  // namespace velmora
