#pragma once
// A cluster profile's own command-line arguments for oc and kubectl. A token never goes into
// an argument list: a profile that carries one (only the in-memory copy of a token-mode
// profile does) is passed as a private kubeconfig file that the runner of the command makes.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "store/cluster_profiles.h"

namespace velmora {

// Whether the profile carries a token, so the command needs a private kubeconfig.
bool needs_private_kubeconfig(const ClusterProfile& profile);

// Token profiles: exactly "--kubeconfig" `private_kubeconfig_path` (refused when there is no
// `server`, since the token would go to whatever cluster the host's current context names).
// Other profiles: "--kubeconfig" P, "--context" C, "--server" S (each for non-empty text), then
// "--insecure-skip-tls-verify=true" when the profile is insecure.
Result<std::vector<std::string>> cluster_cli_args(const ClusterProfile& profile,
                                                  const std::string& private_kubeconfig_path);

// The content of the private kubeconfig of a token profile: server, token and the insecure flag.
Json private_kubeconfig(const ClusterProfile& profile);

// `argv` for showing: the word after "--token" and the part after "--token=" masked.
std::vector<std::string> mask_token_arguments(std::vector<std::string> argv);

}  // namespace velmora
