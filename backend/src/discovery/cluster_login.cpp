#include "discovery/cluster_login.h"

#include "base/json_fields.h"

namespace velmora {

LoginWay choose_login_way(const Json& profile) {
  auto mode = get_str_field(profile, "authMode");
  if (mode && *mode != "current") return LoginWay::token;
  return get_str_field(profile, "cli") == "kubectl" ? LoginWay::token : LoginWay::cli;
}

std::vector<std::string> cli_login_argv(std::string program, const std::string& token, const std::string& server,
                                        bool insecure) {
  std::vector<std::string> argv{std::move(program), "login", "--token=" + token, "--server=" + server};
  if (insecure) argv.emplace_back("--insecure-skip-tls-verify=true");
  return argv;
}

Json token_login_profile(Json profile, const std::string& server, bool insecure) {
  profile["authMode"] = "token";
  profile["server"] = server;
  profile["insecure"] = insecure;
  for (const char* key : {"kubeconfig", "context", "token"}) profile.erase(key);
  return profile;
}

}  // namespace velmora
