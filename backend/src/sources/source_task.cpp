#include "sources/source_task.h"

#include <thread>

#include "discovery/cluster_args.h"
#include "discovery/cluster_hints.h"
#include "discovery/container_state.h"
#include "discovery/default_container.h"
#include "discovery/private_kubeconfig.h"
#include "lines/marker_line.h"
#include "platform/clock.h"
#include "sources/file_tail.h"
#include "sources/log_command.h"
#include "sources/pods_in_turn.h"
#include "sources/remote_command.h"
#include "sources/resume_point.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;

struct SourceRun {
  SourceEnv env;
  SourceSpec spec;
  std::shared_ptr<SourceOutput> output;
  StopReceiver stop;
  SourceTimings timings;
  bool follow = true;
  bool reconnect = true;
  std::optional<std::string> resume_time;
  std::uint64_t attempt_count = 0;
  // Docker and pod logs of a source that reconnects: where the log goes on after an interruption.
  // A pod source that does not reconnect has them too, to keep kubectl's notes out of its lines.
  std::shared_ptr<ResumePoint> resume_point;
  std::shared_ptr<PodResumePoints> pod_resume_points;
  // A pod with several containers and none named: the one current kubectl would choose.
  std::optional<std::string> chosen_container;
  // A pod source by label selector, read once, whose tool cannot choose a container per pod.
  bool pods_in_turn = false;
  // A followed file on an SSH host: where the last attempt left it, so a reconnect goes on there.
  std::shared_ptr<std::optional<RemoteFilePlace>> file_place = std::make_shared<std::optional<RemoteFilePlace>>();
};

bool reads_log_tool(SourceKind kind) { return kind == SourceKind::docker || kind == SourceKind::k8s; }

// The source settings of the next attempt: the user's, with the container chosen for them when there is one.
SourceSpec attempt_spec(const SourceRun& run) {
  SourceSpec spec = run.spec;
  if (run.chosen_container) spec.container = *run.chosen_container;
  return spec;
}

// The blocking tail on a thread of its own, raced against the stop signal.
Task<AttemptOutcome> run_file_attempt(SourceRun& run) {
  run.output->emit_status("connecting", "Opening " + run.spec.path);
  FileTailOptions options;
  options.path = run.spec.path;
  options.tail_lines = run.spec.tail_lines;
  options.follow = run.follow;
  options.strip_ansi = run.spec.strip_ansi;
  options.poll = run.timings.file_poll;
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  const auto executor = co_await asio::this_coro::executor;
  // The reader's end is a flag, not a message: the race below may complete both sides, and a
  // message taken by the losing side would be gone for the wait after a stop.
  auto status = std::make_shared<Status>();
  auto reader_done = std::make_shared<StopSignal>();
  auto read = [options, output = run.output, stop_flag, status, reader_done] {
    try {
      *status = tail_local_file(options, *output, *stop_flag);
    } catch (const std::exception& e) {
      *status = Error(std::string("The file reader failed: ") + e.what());
    }
    reader_done->stop();
  };
  start_owned_thread(executor, stop_flag, std::move(read));
  auto stopping = run.stop.wait();
  auto reading = reader_done->wait();
  auto ended = co_await (std::move(stopping) || std::move(reading));
  if (ended.index() == 0) {
    // The reader notices within one poll. Waiting for it keeps the attempt the owner of its
    // thread: nothing of it is left running once the source's task has ended.
    stop_flag->store(true);
    co_await reader_done->wait();
    co_return AttemptOutcome::stopped();
  }
  if (!*status) co_return AttemptOutcome::failed(status->error());
  co_return AttemptOutcome::finished("File loaded", 0);
}

Task<AttemptOutcome> run_process_attempt(SourceRun& run) {
  LocalProcessRequest request;
  request.strip_ansi = run.spec.strip_ansi;
  std::unique_ptr<PrivateKubeconfig> kubeconfig;  // lives as long as the attempt
  if (run.spec.kind == SourceKind::command) {
    request.argv = {"/bin/sh", "-c", run.spec.command};
  } else {
    LogCommandInputs inputs{run.env.docker_path, run.env.cluster_profile, run.resume_time, "",
                            run.resume_point && run.resume_point->asks_for_stamps()};
    request.resume_point = run.resume_point;
    request.error_output_streams = false;
    if (run.env.cluster_profile && needs_private_kubeconfig(*run.env.cluster_profile)) {
      auto made = make_local_kubeconfig(*run.env.cluster_profile);
      if (!made) co_return AttemptOutcome::failed(made.error());
      kubeconfig = std::move(*made);
      inputs.private_kubeconfig_path = kubeconfig->path();
    }
    auto argv = build_log_command(attempt_spec(run), inputs);
    if (!argv) co_return AttemptOutcome::failed(argv.error());
    request.argv = std::move(*argv);
  }
  request.program_name = request.argv.front();
  co_return co_await run_local_process(std::move(request), run.output, run.stop, run.timings.process);
}

Task<AttemptOutcome> run_remote_attempt(SourceRun& run) {
  RemoteAttempt attempt{run.env.ssh,      run.env.host, attempt_spec(run), run.env.cluster_profile,
                        run.resume_time, "",           false,             run.resume_point,
                        run.file_place};
  co_return co_await run_remote_command(std::move(attempt), run.output, run.stop, run.timings.process);
}

// A pod source by label selector that follows its pods as they come and go.
bool is_pod_watch(const SourceRun& run) {
  return run.spec.kind == SourceKind::k8s && run.spec.selector && run.follow && !run.spec.previous;
}

SelectedPodsRequest selected_pods_request(const SourceRun& run) {
  return {run.spec, run.env, run.output, run.stop, run.resume_time, run.timings.process, run.pod_resume_points};
}

Task<AttemptOutcome> run_watch_attempt(SourceRun& run) {
  PodWatchRequest request{selected_pods_request(run), run.timings.pod_watch};
  co_return co_await run_pod_watch(std::move(request));
}

Task<AttemptOutcome> run_pods_in_turn_attempt(SourceRun& run) {
  co_return co_await read_pods_in_turn(selected_pods_request(run));
}

Task<AttemptOutcome> run_attempt(SourceRun& run) {
  if (run.resume_point) run.resume_point->begin_attempt();
  // A pod watch, and pods read in turn, list and read on their own host, this PC or an SSH host.
  if (is_pod_watch(run)) co_return co_await run_watch_attempt(run);
  if (run.pods_in_turn) co_return co_await run_pods_in_turn_attempt(run);
  if (run.env.host != "local") co_return co_await run_remote_attempt(run);
  if (run.spec.kind == SourceKind::file) co_return co_await run_file_attempt(run);
  co_return co_await run_process_attempt(run);
}

// Answers false when the source has to end (stopped, or no way to learn of a new login).
Task<bool> wait_for_login(SourceRun& run, std::optional<ClusterSubscription>& changes,
                          std::chrono::steady_clock::duration attempt_time) {
  if (auto last_line = run.resume_point ? run.resume_point->resume_time() : std::nullopt) {
    run.resume_time = last_line;
  } else if (run.follow && !run.resume_time && attempt_time > run.timings.login_resume_after) {
    run.resume_time = utc_timestamp();
  }
  run.output->emit_status("auth", "Token expired");
  if (!changes) co_return false;
  auto woken = co_await (run.stop.wait() || changes->changed());
  if (woken.index() == 0) co_return false;
  run.attempt_count = 0;
  if (run.resume_time) run.output->push_line(marker_line("logged in again"), LineMark::marker);
  co_return true;
}

// The delay, cut short when the SSH host changed (its key trusted, its profile saved): the
// reason to wait may be gone. Answers false when the source was stopped.
Task<bool> wait_for_delay(SourceRun& run, std::chrono::milliseconds delay, std::optional<ClusterSubscription>& host) {
  if (!host) {
    auto woken = co_await (run.stop.wait() || sleep_for(delay));
    co_return woken.index() != 0;
  }
  auto woken = co_await (run.stop.wait() || sleep_for(delay) || host->changed());
  co_return woken.index() != 0;
}

// Answers false when the source was stopped during the delay.
Task<bool> wait_to_reconnect(SourceRun& run, const std::string& reason, std::optional<ClusterSubscription>& host) {
  // The log goes on after its last line delivered, so a later interruption asks only for what
  // came after it; before any line, from the first interruption.
  if (auto last_line = run.resume_point ? run.resume_point->resume_time() : std::nullopt) {
    run.resume_time = last_line;
  } else if (!run.resume_time) {
    run.resume_time = utc_timestamp();
  }
  auto delay = backoff_delay(++run.attempt_count, run.timings.back_off);
  run.output->emit_status("reconnecting", reconnecting_text(reason, delay));
  if (!co_await wait_for_delay(run, delay, host)) co_return false;
  run.output->push_line(marker_line("reconnecting"), LineMark::marker);
  if (run.spec.kind == SourceKind::file) run.resume_time = "now";
  co_return true;
}

// Looks the cluster up again; false when it is gone (the source then ends with "error").
Task<bool> refresh_cluster(SourceRun& run) {
  if (!run.env.cluster_resolver) co_return true;
  auto resolved = co_await (*run.env.cluster_resolver)();
  if (!resolved) {
    run.output->emit_status("error", "Unknown OpenShift cluster profile");
    co_return false;
  }
  run.env.host = resolved->host;
  run.env.cluster_profile = std::move(*resolved);
  co_return true;
}

// A pod source in pod mode that names no container and whose tool asked for one: looks the
// pod's default container up; true when the attempt is to run again at once with it.
Task<bool> choose_container(SourceRun& run, const AttemptOutcome& outcome) {
  if (run.spec.kind != SourceKind::k8s || run.chosen_container || outcome.code == 0 ||
      !asks_for_container(outcome.message) || run.spec.selector || run.spec.container) {
    co_return false;
  }
  auto looked_up = co_await (find_default_container(run.env.ssh, run.env.host,
                                                    run.env.cluster_profile.value_or(ClusterProfile()),
                                                    run.spec.pod_namespace.value_or(""),
                                                    run.spec.pod.value_or("")) ||
                             run.stop.wait());
  if (looked_up.index() == 1) co_return false;  // the caller sees the stop
  auto& chosen = std::get<0>(looked_up);
  if (!chosen) co_return false;
  run.chosen_container = std::move(*chosen);
  co_return true;
}

// A pod source by label selector, read once, whose tool refused the whole selection because a pod
// has several containers and the source names none (kubectl 1.20): one `logs -l …` command cannot
// name a container per pod, so the pods are read in turn, each from its default container. True
// when the attempt is to run again at once that way.
bool turn_to_pods_in_turn(SourceRun& run, const AttemptOutcome& outcome) {
  if (run.spec.kind != SourceKind::k8s || run.pods_in_turn || outcome.code == 0 ||
      !asks_for_container(outcome.message) || !run.spec.selector || run.spec.container || run.spec.all_containers) {
    return false;
  }
  run.pods_in_turn = true;
  return true;
}

// `docker logs -f` ends with 0 when its container stops: the reason then says so.
Task<std::string> docker_end_reason(SourceRun& run, std::string reason, std::int64_t code) {
  if (run.spec.kind != SourceKind::docker || code != 0 || !reason.empty()) co_return reason;
  std::string program = run.env.host == "local" ? run.env.docker_path.value_or("docker") : "docker";
  auto asked = co_await (container_stop_reason(run.env.ssh, run.env.host, std::move(program),
                                               run.spec.container.value_or("")) ||
                         run.stop.wait());
  if (asked.index() == 1) co_return reason;  // the caller sees the stop
  co_return std::get<0>(asked).value_or("");
}

// Whether the SSH host refused the login or the user refused its key: trying again by itself
// would be refused again (and a password sent again and again can lock the account).
ConnectRefusal refusal_of(const SourceRun& run, const AttemptOutcome& outcome) {
  if (run.env.host == "local" || outcome.kind != AttemptOutcome::Kind::failed) return ConnectRefusal::none;
  return connect_refusal(outcome.message);
}

// After a refusal the source says so and tries no more: a refused key is asked again only when
// the user starts the source again; a refused login waits for the profile to be saved (the next
// attempt then asks for the password, unless another one was saved). False: the source ends.
Task<bool> wait_after_refusal(SourceRun& run, ConnectRefusal refusal, const std::string& reason,
                              std::optional<ClusterSubscription>& host) {
  run.output->emit_status("error", refusal_text(refusal, reason));
  if (refusal != ConnectRefusal::login || !host) co_return false;
  auto woken = co_await (run.stop.wait() || host->changed());
  if (woken.index() == 0) co_return false;
  run.attempt_count = 0;
  co_return true;
}

void send_last_status(SourceRun& run, const std::string& reason, std::int64_t code) {
  if (code != 0) run.output->emit_status("error", add_cluster_hints(reason));
  else run.output->emit_status("ended", reason.empty() ? "Stream ended" : reason);
}

Task<void> run_source_here(SourceEnv env, SourceSpec spec, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                           SourceTimings timings) {
  SourceRun run{std::move(env), std::move(spec), std::move(output), std::move(stop), timings};
  run.follow = decide_follow(run.spec);
  run.reconnect = decide_reconnect(run.spec, run.follow);
  if (run.reconnect && reads_log_tool(run.spec.kind)) {
    run.resume_point = std::make_shared<ResumePoint>(run.spec.timestamps);
    run.pod_resume_points = std::make_shared<PodResumePoints>(run.spec.timestamps);
  } else if (run.spec.kind == SourceKind::k8s) {
    run.resume_point = std::make_shared<ResumePoint>(false, LineStamps::not_asked);
    run.pod_resume_points = std::make_shared<PodResumePoints>(false, LineStamps::not_asked);
  }
  for (;;) {
    if (!co_await refresh_cluster(run)) co_return;
    std::optional<ClusterSubscription> changes;
    if (run.env.watch_cluster_changes) changes = run.env.watch_cluster_changes();
    std::optional<ClusterSubscription> host_changes;
    if (run.env.host != "local" && run.env.watch_ssh_host) host_changes = run.env.watch_ssh_host(run.env.host);
    auto started = std::chrono::steady_clock::now();
    AttemptOutcome outcome = co_await run_attempt(run);
    if (outcome.kind == AttemptOutcome::Kind::stopped || run.stop.is_stopped()) co_return;
    if (turn_to_pods_in_turn(run, outcome) || co_await choose_container(run, outcome)) continue;
    if (run.stop.is_stopped()) co_return;
    std::string reason = end_reason(outcome.message, outcome.code);
    if (run.spec.kind == SourceKind::k8s && outcome.code != 0 && is_login_expired(outcome.message)) {
      if (!co_await wait_for_login(run, changes, std::chrono::steady_clock::now() - started)) co_return;
      continue;
    }
    if (auto refusal = refusal_of(run, outcome); refusal != ConnectRefusal::none) {
      if (!co_await wait_after_refusal(run, refusal, reason, host_changes)) co_return;
      continue;
    }
    if (!run.reconnect) {
      send_last_status(run, reason, outcome.code);
      co_return;
    }
    reason = co_await docker_end_reason(run, std::move(reason), outcome.code);
    if (run.stop.is_stopped()) co_return;
    if (!co_await wait_to_reconnect(run, reason, host_changes)) co_return;
  }
}

}  // namespace

// The source's waits race a stop against their work (`||`), and such a race is not safe against
// two workers completing both of its sides at once. A strand of its own keeps every step of the
// source on one thread at a time.
Task<void> run_source(SourceEnv env, SourceSpec spec, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                      SourceTimings timings) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto body = run_source_here(std::move(env), std::move(spec), output, std::move(stop), timings);
  std::string failure;
  try {
    co_await asio::co_spawn(strand, std::move(body), asio::use_awaitable);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  // An exception escaping an attempt (a thread that cannot be created, memory running out) is
  // the source's end, and the page learns of it.
  if (!failure.empty()) output->emit_status("error", "The source failed: " + failure);
}

}  // namespace velmora
