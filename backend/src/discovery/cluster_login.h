#pragma once
// The two ways of "cluster:login": running `oc login` for a cluster that uses the tool's own
// login, or turning the profile into a token profile whose token the program keeps.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <vector>

#include "base/json.h"

namespace velmora {

enum class LoginWay { cli, token };

// The CLI way for `authMode` missing, not text, "" or "current" with a `cli` other than
// "kubectl"; the token way otherwise.
LoginWay choose_login_way(const Json& profile);

// `<program> login --token=<t> --server=<s> [--insecure-skip-tls-verify=true]`. oc takes the
// token of a login no other way than in its arguments, so this one short command carries it;
// every text that shows a command masks it.
std::vector<std::string> cli_login_argv(std::string program, const std::string& token, const std::string& server,
                                        bool insecure);

// The profile after a token login: authMode "token", the server, a boolean `insecure`, and no
// `kubeconfig`, `context` or `token`.
Json token_login_profile(Json profile, const std::string& server, bool insecure);

}  // namespace velmora
