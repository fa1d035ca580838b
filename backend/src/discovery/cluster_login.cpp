/*
 * Decides how a cluster login is carried out and prepares the data for either way: an argument
 * list for the tool, or a rewritten settings entry. Nothing is run or stored here.
 */
#include "discovery/cluster_login.h"

namespace velmora {

LoginWay choose_login_way(const ClusterProfile& profile) {
  bool own_oc_login = profile.auth == ClusterAuth::current && profile.tool == ClusterTool::oc;
  return own_oc_login ? LoginWay::cli : LoginWay::token;
}

std::vector<std::string> cli_login_argv(std::string program, const std::string& token, const std::string& server,
                                        bool insecure) {
  std::vector<std::string> argv{std::move(program), "login", "--token=" + token, "--server=" + server};
  if (insecure) argv.emplace_back("--insecure-skip-tls-verify=true");
  return argv;
}

Json token_login_profile(Json entry, const std::string& server, bool insecure) {
  entry["authMode"] = "token";
  entry["server"] = server;
  entry["insecure"] = insecure;
  // A token profile gets its arguments from a private kubeconfig alone, so a kubeconfig or context
  // kept here would have no effect on them.
  for (const char* key : {"kubeconfig", "context", "token"}) entry.erase(key);
  return entry;
}

}  // namespace velmora
