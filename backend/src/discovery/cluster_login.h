#pragma once
// The two ways of "cluster:login": running `oc login` for a cluster that uses the tool's own
// login, or turning the profile into a token profile whose token the program keeps.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <vector>

#include "base/json.h"
#include "store/cluster_profiles.h"

namespace velmora {

enum class LoginWay { cli, token };

// The CLI way for an oc profile that uses the tool's own login; the token way otherwise.
LoginWay choose_login_way(const ClusterProfile& profile);

// `<program> login --token=<t> --server=<s> [--insecure-skip-tls-verify=true]`. oc takes the
// token of a login no other way than in its arguments, so this one short command carries it;
// every text that shows a command masks it.
std::vector<std::string> cli_login_argv(std::string program, const std::string& token, const std::string& server,
                                        bool insecure);

// The stored settings entry, kept as the page sent it, after a token login: authMode "token",
// the server, a boolean `insecure`, and no `kubeconfig`, `context` or `token`.
Json token_login_profile(Json entry, const std::string& server, bool insecure);

}  // namespace velmora
