/*
 * Follows all running pods that match a label selector, each through its own log stream. Each pass
 * lists the pods, stops the streams of those that left and starts those that are due, then waits
 * until the next listing, a stream's end or the stop. Streams run detached and talk back only
 * through a shared queue of end reports. On the way out all streams are stopped and waited for,
 * since they use the kubeconfig that run() holds.
 */
#include "sources/pod_watch.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "base/text.h"
#include "discovery/cli_command.h"
#include "discovery/cluster_args.h"
#include "discovery/cluster_hints.h"
#include "discovery/cluster_run.h"
#include "discovery/default_container.h"
#include "discovery/tool_output.h"
#include "lines/marker_line.h"
#include "platform/clock.h"
#include "sources/pod_process.h"

namespace velmora {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// What a pod stream reports when it ends by itself. `stream` tells a report of an earlier stream
// of the same pod from one of the stream that runs now.
struct PodEnd {
  std::string pod;
  std::uint64_t stream = 0;
  std::int64_t code = 0;
  std::string message;
};

// Pod streams report here and the watch takes from it. Unbounded, so a stream's last report
// never waits; it also counts the streams still running, so the watch can wait for them.
class PodEndQueue {
 public:
  void push(PodEnd end) {
    {
      std::lock_guard lock(mutex_);
      ends_.push_back(std::move(end));
    }
    // Raised after the lock is released, so a waiter that wakes does not run into it.
    changes_.raise();
  }
  std::optional<PodEnd> take() {
    std::lock_guard lock(mutex_);
    if (ends_.empty()) return std::nullopt;
    PodEnd end = std::move(ends_.front());
    ends_.pop_front();
    return end;
  }
  // Returns once a report is waiting. Takes nothing, so a cancelled wait loses nothing.
  Task<void> wait_for_report() {
    for (;;) {
      // The version is read before the queue is looked at. A report pushed between the look and
      // the wait has then already moved the version past `seen`, and the wakeup is not lost.
      auto seen = changes_.version();
      if (has_report()) co_return;
      co_await changes_.wait_past(seen);
    }
  }

  void stream_started() {
    std::lock_guard lock(mutex_);
    ++live_streams_;
  }
  void stream_ended() {
    {
      std::lock_guard lock(mutex_);
      --live_streams_;
    }
    changes_.raise();
  }
  // Finishes only if the streams were told to stop or end by themselves; it stops none.
  Task<void> wait_for_no_streams() {
    for (;;) {
      auto seen = changes_.version();
      {
        std::lock_guard lock(mutex_);
        if (live_streams_ == 0) co_return;
      }
      co_await changes_.wait_past(seen);
    }
  }

 private:
  bool has_report() {
    std::lock_guard lock(mutex_);
    return !ends_.empty();
  }

  std::mutex mutex_;
  std::deque<PodEnd> ends_;
  std::size_t live_streams_ = 0;
  // Raised both for reports and for ended streams, so each waiter checks its own condition again
  // after waking.
  ChangeSignal changes_;
};

struct PodStream {
  std::string pod;
  std::uint64_t stream;
  PodProcess process;
};

Task<void> run_pod_stream(PodStream pod, std::shared_ptr<SourceOutput> output, StopReceiver stop,
                          std::shared_ptr<PodEndQueue> ends, ProcessTimings timings) {
  // The destructor counts the stream down on every way out, an exception included. It runs after
  // the report is pushed, so a count of zero means that no more reports will come.
  struct Ended {
    PodEndQueue& ends;
    ~Ended() { ends.stream_ended(); }
  } ended{*ends};
  AttemptOutcome outcome = co_await run_pod_process(std::move(pod.process), output, stop, timings);
  // A stopped stream stays silent: the watch, or the source's stop, ended it on purpose, and a
  // report would look like a pod that ended by itself.
  if (outcome.kind == AttemptOutcome::Kind::stopped || stop.is_stopped()) co_return;
  ends->push(PodEnd{pod.pod, pod.stream, outcome.code, outcome.message});
}

std::string watched_pods_text(std::size_t count, const std::string& selector) {
  if (count == 0) return "No running pods match " + selector + ", watching";
  return pod_count_text(count);
}

// The result is sorted and free of duplicates, which the binary search in take_pass needs. "web-2
// Running", "web-1 Running" and "job-1 Succeeded" give web-1 and web-2. The name check drops lines
// that have the right shape but name no pod.
std::vector<std::string> running_pod_names(std::string_view listing) {
  std::vector<std::string> names;
  for (const auto& line : split_output_lines(listing)) {
    auto name = parse_running_pod(line);
    if (name && is_dns1123_name(*name)) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// A pod is in running_ while its stream runs and in ended_ while it waits for a restart, never in
// both. A listed pod found in neither is new to the watch.
class PodWatch {
 public:
  explicit PodWatch(PodWatchRequest request)
      : request_(std::move(request)), selector_(request_.spec.selector.value_or("")) {}

  Task<AttemptOutcome> run() {
    output().emit_status("connecting", "Listing pods matching " + selector_);
    const ClusterProfile profile = request_.env.cluster_profile.value_or(ClusterProfile());
    auto kubeconfig = co_await make_cluster_kubeconfig(request_.env.ssh, request_.env.host, profile);
    if (!kubeconfig) co_return AttemptOutcome::failed(kubeconfig.error());
    // Must be set before the listing command is built, which names this path. It stays empty when
    // the profile needs no private file.
    if (*kubeconfig) kubeconfig_path_ = (*kubeconfig)->path();
    auto listing = listing_command(profile);
    if (!listing) co_return AttemptOutcome::failed(listing.error());
    listing_ = std::move(*listing);
    executor_ = co_await asio::this_coro::executor;
    AttemptOutcome outcome = co_await watch();
    running_.clear();  // their handles stop the streams
    // The streams were spawned detached, so this count is the only way to know that they are gone.
    co_await ends_->wait_for_no_streams();
    co_return outcome;  // the kubeconfig goes only after the last stream that names it
  }

 private:
  struct RunningPod {
    SourceHandle handle;
    std::uint64_t stream;
    // The start time and history asked for are kept so that a restart after a container choice can
    // repeat the same request.
    std::optional<std::string> since;
    PodHistory history = PodHistory::as_asked;
  };
  struct EndedPod {
    // Wall-clock time, given to the tool as the time to go on from; `at` is on the steady clock
    // and only measures the restart delay.
    std::string end_time;
    Clock::time_point at;
  };

  SourceOutput& output() { return *request_.output; }

  // Prints one line per pod with its name and phase, the two fields parse_running_pod reads. The
  // phase is asked for by itself because the tool's usual status column may show a container's
  // reason instead.
  Result<std::vector<std::string>> listing_command(const ClusterProfile& profile) const {
    std::vector<std::string> argv{profile.program};
    auto args = cluster_cli_args(profile, kubeconfig_path_);
    if (!args) return args.error();
    argv.insert(argv.end(), args->begin(), args->end());
    argv.insert(argv.end(), {"get", "pods"});
    if (const auto& ns = request_.spec.pod_namespace) argv.insert(argv.end(), {"-n", *ns});
    argv.insert(argv.end(), {"-l", selector_, "-o", "custom-columns=NAME:.metadata.name,PHASE:.status.phase",
                             "--no-headers"});
    return argv;
  }

  Task<AttemptOutcome> watch() {
    for (;;) {
      // Copied because the call takes its arguments over, and each pass needs them again.
      std::vector<std::string> argv = listing_;
      auto listed = co_await (run_cli_command(request_.env.ssh, request_.env.host, std::move(argv), CommandPrefix::apply) ||
                              request_.stop.wait());
      if (listed.index() == 1) co_return AttemptOutcome::stopped();
      auto& output_text = std::get<0>(listed);
      // A failed listing ends the whole watch with code 1; the streams still running are stopped
      // in run().
      if (!output_text) co_return AttemptOutcome::finished(listing_error_text(output_text.error()), 1);
      take_pass(running_pod_names(*output_text));
      auto ended = co_await wait_for_next_pass();
      if (ended) co_return std::move(*ended);
    }
  }

  // Compares the new listing with what is known. With a and b running and b and c listed on a
  // later pass, a is stopped and marked as left, c is started and marked as joined, and the status
  // says "2 pods". `names` must be sorted.
  void take_pass(const std::vector<std::string>& names) {
    auto listed = [&](const std::string& name) { return std::binary_search(names.begin(), names.end(), name); };
    // Collected first, because erasing from the maps while looping over them would invalidate the
    // iterators.
    std::vector<std::string> left;
    for (const auto& [name, pod] : running_) {
      if (!listed(name)) left.push_back(name);
    }
    for (const auto& [name, pod] : ended_) {
      if (!listed(name) && !running_.contains(name)) left.push_back(name);
    }
    for (const auto& name : left) {
      running_.erase(name);  // its handle stops the stream
      ended_.erase(name);
      containers_.erase(name);
      // A pod that comes back under the same name is then treated as new and read from its
      // beginning, not from the old pod's last line.
      if (request_.resume_points) request_.resume_points->forget(name);
      output().push_line(marker_line("pod " + name + " left"), LineMark::marker);
    }
    for (const auto& name : names) start_if_due(name);
    // Cleared only after the starts, which read it to tell pods that were already there from pods
    // that joined.
    first_pass_ = false;
    output().emit_status("streaming", watched_pods_text(running_.size(), selector_));
  }

  // Chooses between leaving a pod alone, restarting it and starting it for the first time. Pods of
  // the first pass start without a marker and from the source's own resume time.
  void start_if_due(const std::string& name) {
    if (running_.contains(name)) return;
    auto ended = ended_.find(name);
    if (ended != ended_.end()) {
      // Too early: the entry stays, and a later pass tries again.
      if (Clock::now() - ended->second.at < request_.timings.restart_after) return;
      // Copied out before the erase, which destroys the entry.
      std::string since = ended->second.end_time;
      ended_.erase(ended);
      output().push_line(marker_line("pod " + name + " reconnected"), LineMark::marker);
      start_stream(name, since, PodHistory::as_asked);
    } else if (first_pass_) {
      start_stream(name, request_.since, PodHistory::as_asked);
    } else {
      output().push_line(marker_line("pod " + name + " joined"), LineMark::marker);
      start_stream(name, std::nullopt, PodHistory::whole);
    }
  }

  // The pod read on its own, with the container chosen for it, if any.
  OnePod one_pod(const std::string& name, PodHistory history) const {
    OnePod pod{name, std::nullopt, history};
    if (auto chosen = containers_.find(name); chosen != containers_.end()) pod.container = chosen->second;
    return pod;
  }

  // A pod seen before goes on after its last line delivered.
  std::optional<PodProcess> pod_process(const std::string& name, std::optional<std::string> since,
                                        PodHistory history) const {
    // May replace `since` with the time of the pod's last delivered line, which is more exact than
    // the time the stream's end was noticed.
    auto point = pod_resume_point(request_.resume_points.get(), name, since);
    if (since) history = PodHistory::as_asked;
    return make_pod_process(request_.env, request_.spec, one_pod(name, history), std::move(since), kubeconfig_path_,
                            std::move(point));
  }

  void start_stream(const std::string& name, std::optional<std::string> since, PodHistory history) {
    // `since` is passed as a copy, so the value stored with the running pod stays the one asked
    // for.
    auto process = pod_process(name, since, history);
    if (!process) return;
    // Each stream gets a number of its own, so a late report of a replaced stream cannot be taken
    // for the new one.
    PodStream pod{name, ++streams_started_, std::move(*process)};
    auto signal = std::make_shared<StopSignal>();
    running_.insert_or_assign(name, RunningPod{SourceHandle(signal, {}), pod.stream, std::move(since), history});
    // Counted before the spawn. Counting inside the coroutine would let the final wait see zero
    // while a stream is still about to start.
    ends_->stream_started();
    asio::co_spawn(executor_,
                   run_pod_stream(std::move(pod), request_.output, StopReceiver(signal), ends_, request_.process),
                   asio::detached);
  }

  // Nothing when the next pass is due; the watch's end otherwise.
  Task<std::optional<AttemptOutcome>> wait_for_next_pass() {
    // Fixed once for the whole wait, so that streams restarted in the loop do not push the next
    // listing back.
    auto due = Clock::now() + request_.timings.relist;
    for (;;) {
      // Reports already queued are handled before any waiting.
      auto end = ends_->take();
      if (!end) {
        auto woken = co_await (sleep_for(due - Clock::now()) || ends_->wait_for_report() || request_.stop.wait());
        if (woken.index() == 2) co_return AttemptOutcome::stopped();
        if (woken.index() == 0) co_return std::nullopt;
        continue;
      }
      auto pod = running_.find(end->pod);
      if (pod == running_.end() || pod->second.stream != end->stream) continue;  // a stream it already stopped
      RunningPod ended_stream = std::move(pod->second);
      running_.erase(pod);
      // The pods share one login, so the first stream that reports it as expired ends the watch,
      // with the tool's message and code passed on.
      if (end->code != 0 && is_login_expired(end->message)) {
        co_return AttemptOutcome::finished(std::move(end->message), end->code);
      }
      if (co_await choose_container(*end)) {
        start_stream(end->pod, std::move(ended_stream.since), ended_stream.history);
        continue;
      }
      ended_.insert_or_assign(end->pod, EndedPod{utc_timestamp(), Clock::now()});
      // After a short pause the pods are listed again without waiting out the interval, to learn
      // whether the pod left or only its stream ended. Other queued reports stay for the next
      // call.
      auto woken = co_await (sleep_for(request_.timings.after_pod_end) || request_.stop.wait());
      if (woken.index() == 1) co_return AttemptOutcome::stopped();
      co_return std::nullopt;
    }
  }

  // A pod with several containers whose tool asked which one to read, when the source names
  // none: the one current kubectl would choose; true when its stream is to start again at once.
  Task<bool> choose_container(const PodEnd& end) {
    // A pod with a choice already made is not looked up again; otherwise a tool that kept asking
    // would cause immediate restarts without end.
    if (end.code == 0 || !asks_for_container(end.message) || containers_.contains(end.pod) ||
        request_.spec.container || request_.spec.all_containers) {
      co_return false;
    }
    auto looked_up = co_await (find_default_container(request_.env.ssh, request_.env.host,
                                                      request_.env.cluster_profile.value_or(ClusterProfile()),
                                                      request_.spec.pod_namespace.value_or(""), end.pod) ||
                               request_.stop.wait());
    if (looked_up.index() == 1) co_return false;  // the wait for the next pass sees the stop
    auto& chosen = std::get<0>(looked_up);
    // Without a choice, the pod is handled like any other ended stream.
    if (!chosen) co_return false;
    containers_.insert_or_assign(end.pod, std::move(*chosen));
    co_return true;
  }

  PodWatchRequest request_;
  const std::string selector_;
  std::string kubeconfig_path_;
  std::vector<std::string> listing_;
  asio::any_io_executor executor_;
  std::map<std::string, RunningPod> running_;
  std::map<std::string, EndedPod> ended_;
  std::map<std::string, std::string> containers_;  // chosen for pods of several containers
  // Shared with the detached streams, each of which holds it until its last report and count are
  // done.
  std::shared_ptr<PodEndQueue> ends_ = std::make_shared<PodEndQueue>();
  std::uint64_t streams_started_ = 0;
  bool first_pass_ = true;
};

}  // namespace

Task<AttemptOutcome> run_pod_watch(PodWatchRequest request) {
  // Lives in this coroutine's frame, so the object outlasts every wait inside run().
  PodWatch watch(std::move(request));
  co_return co_await watch.run();
}

// Only the exact phase "Running" counts: "web-0 Running" gives web-0, while "web-0 Pending" or a
// line with a single field gives nothing.
std::optional<std::string> parse_running_pod(std::string_view line) {
  auto fields = split_at_unicode_white_space(line);
  if (fields.size() < 2 || fields[1] != "Running") return std::nullopt;
  return fields[0];
}

}  // namespace velmora
