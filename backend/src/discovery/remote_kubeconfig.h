#pragma once
// The private kubeconfig of a token profile on the host where its tool runs. On an SSH host it
// goes under the remote user's ~/.cache/velmora (0700, the file 0600), written through the
// standard input of a no-pty channel so the token never shows in an argument list or in a pty's
// echo; dropping the handle removes it in the background with a short bound, so nobody waits
// for it.
//
// Thread-safety: a handle belongs to the run that made it; its removal runs on its own.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/runtime.h"
#include "discovery/private_kubeconfig.h"
#include "ssh/ssh_context.h"
#include "store/cluster_profiles.h"

namespace velmora {

// Host "local" (or ""): the file on this PC. Any other host names an SSH profile; the write and
// remove steps get the profile's command prefix, so the file belongs to the user the tool runs as.
Task<Result<std::unique_ptr<PrivateKubeconfig>>> make_kubeconfig_on_host(std::shared_ptr<SshContext> ssh,
                                                                        std::string host, ClusterProfile profile);

// The path the write step printed, trimmed; nothing unless it is absolute and free of control
// characters.
std::optional<std::string> read_remote_kubeconfig_path(std::string_view printed);

}  // namespace velmora
