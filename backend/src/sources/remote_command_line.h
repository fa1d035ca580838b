#pragma once
// The shell command line that reads a source on an SSH host: `tail` or `zcat` of a file, the
// user's own command, or the Docker and pod log commands with every word quoted. The profile's
// command prefix is not part of it.
//
// Thread-safety: pure function, any thread.

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "sources/log_command.h"
#include "sources/remote_file_follow.h"
#include "sources/source_request.h"
#include "ssh/command_prefix.h"
#include "store/cluster_profiles.h"

namespace velmora {

struct RemoteLineInputs {
  std::optional<ClusterProfile> cluster_profile;  // kind "k8s": the cluster as resolved for this attempt
  std::optional<std::string> resume_time;  // a reconnect: continue at the present end
  std::string private_kubeconfig_path;     // on the host; used only for a profile that carries a token
  bool stamp_lines = false;                // "docker"/"k8s": see LogCommandInputs
  std::optional<RemoteFilePlace> file_place;  // a followed file: where the previous attempt left it
  std::optional<OnePod> one_pod;              // "k8s": see LogCommandInputs
};

// "file": "zcat -f -- P" for a path ending ".gz" (any case), "tail -n N -- P" when not
// following, else the follow command of remote_file_follow.h;
// "command": the text unchanged; "docker"/"k8s": the log command, each word quoted (the program
// is always the bare "docker"). Fails only as build_log_command does.
Result<std::string> remote_command_line(const SourceSpec& spec, const RemoteLineInputs& inputs);

// Whether the line gets the profile's command prefix: every kind but the user's own command.
CommandPrefix remote_line_prefix(const SourceSpec& spec);

// A file that is followed (its output then starts with the line that says where the file begins).
bool is_followed_remote_file(const SourceSpec& spec);

}  // namespace velmora
