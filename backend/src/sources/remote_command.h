#pragma once
// The attempt of a source whose host is an SSH profile: its remote command line on an exec
// channel with a pty over a pooled session, both outputs split into lines. Stopping sends TERM
// and closes the channel, which hangs the pty up. A signal death, a lost connection or a channel
// that closes without an exit status is a failure, never a clean end.
//
// Thread-safety: one task of the runtime.

#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/runtime.h"
#include "lines/source_output.h"
#include "sources/attempt_outcome.h"
#include "sources/local_process.h"
#include "sources/log_command.h"
#include "sources/remote_file_follow.h"
#include "sources/resume_point.h"
#include "sources/source_request.h"
#include "sources/source_stop.h"
#include "ssh/ssh_context.h"
#include "store/cluster_profiles.h"

namespace velmora {

struct RemoteAttempt {
  std::shared_ptr<SshContext> ssh;
  std::string host;  // the SSH profile id
  SourceSpec spec;
  std::optional<ClusterProfile> cluster_profile;  // kind "k8s"
  std::optional<std::string> resume_time;
  // Kind "k8s" with a token profile: a kubeconfig on the host made by the caller (a pod watch);
  // empty: the attempt makes one of its own and removes it at its end.
  std::string private_kubeconfig_path;
  bool quiet = false;  // pod streams: no "connecting", no "streaming"
  std::shared_ptr<ResumePoint> resume_point;  // Docker and pod logs of a source that reconnects; pod logs
  // A followed file: where the previous attempt left it, and where this one leaves it. Without
  // it, a followed file starts at its present end after a reconnect.
  std::shared_ptr<std::optional<RemoteFilePlace>> file_place;
  std::optional<OnePod> one_pod;  // a pod stream of a pod watch, or of pods read in turn
};

// The exit code of a death by the named signal: 128 + its number for the usual names, else 1.
std::int64_t remote_signal_code(const std::string& name);

// Only `promote` and `back_pressure_step` of the timings apply.
Task<AttemptOutcome> run_remote_command(RemoteAttempt attempt, std::shared_ptr<SourceOutput> output,
                                        StopReceiver stop, ProcessTimings timings = {});

}  // namespace velmora
