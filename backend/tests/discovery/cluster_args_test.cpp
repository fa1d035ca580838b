/*
 * Checks how a stored cluster profile becomes a command line: which options are passed, which tool
 * path is used and on which host it runs. Most cases go through profile_of, which reads the
 * settings entry and then attaches the token separately, since a token in the entry itself is not
 * what counts. A profile with a token and a server is reduced to one private kubeconfig, whose
 * content is checked here too, so the token stays out of the arguments.
 */
#include "discovery/cluster_args.h"

#include <gtest/gtest.h>

#include "discovery/cluster_command.h"
#include "discovery/tool_path.h"

namespace velmora {
namespace {

using Args = std::vector<std::string>;
// Nothing is written to this path; the tests only look for it in the arguments.
constexpr const char* kPrivate = "/run/user/0/com.velmora.app/kube-1-abc.json";

// The profile as the settings entry reads, with the token `get_cluster` would attach.
ClusterProfile profile_of(const Json& entry, std::optional<std::string> token = std::nullopt) {
  // The token is overwritten even when none is given, so a case without one runs with an empty
  // optional whatever its entry holds.
  ClusterProfile profile = read_cluster_profile(entry);
  profile.token = std::move(token);
  return profile;
}

TEST(ClusterCliArgs, FollowTheKeysPresentAndNeverCarryAToken) {
  struct Case {
    const char* name;
    Json profile;
    Args want;
    std::optional<std::string> token = std::nullopt;
  };
  // Options follow the values present, not the mode: empty text adds nothing, and insecure counts
  // only as a JSON true, not as the text "true". With both a token and a server, the kubeconfig,
  // context, server and insecure settings all give way to the private file.
  const Case cases[] = {
      {"current mode", {{"authMode", "current"}}, {}},
      {"context mode without kubeconfig", {{"authMode", "context"}, {"kubeconfig", ""}, {"context", "dev"}},
       {"--context", "dev"}},
      {"context mode", {{"kubeconfig", "/my configs/k.yaml"}, {"context", "dev"}},
       {"--kubeconfig", "/my configs/k.yaml", "--context", "dev"}},
      {"a hand-written server in current mode", {{"authMode", "current"}, {"server", "https://api:6443"}},
       {"--server", "https://api:6443"}},
      {"token mode without a readable token", {{"authMode", "token"}, {"server", "https://api"}, {"insecure", true}},
       {"--server", "https://api", "--insecure-skip-tls-verify=true"}},
      {"insecure in current mode", {{"insecure", true}}, {"--insecure-skip-tls-verify=true"}},
      {"insecure as text", {{"insecure", "true"}}, {}},
      {"values used as stored", {{"context", " dev "}}, {"--context", " dev "}},
      {"token with server", {{"authMode", "token"}, {"server", "https://api"}, {"insecure", true},
                             {"kubeconfig", "/k"}, {"context", "c"}},
       {"--kubeconfig", kPrivate}, "sha256~t"},
      {"not an object", Json::array({"--token", "x"}), {}},
  };
  for (const auto& c : cases) {
    auto args = cluster_cli_args(profile_of(c.profile, c.token), kPrivate);
    ASSERT_TRUE(args.ok()) << c.name;
    EXPECT_EQ(*args, c.want) << c.name;
  }
}

// The private kubeconfig needs a server to point at, so a token alone is an error and not a silent
// fall back to the current context.
TEST(ClusterCliArgs, ATokenWithoutAServerIsRefused) {
  auto args = cluster_cli_args(profile_of(Json{{"authMode", "token"}}, "t"), kPrivate);
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error().text(), "The cluster has a token but no API server");
}

TEST(PrivateKubeconfig, HoldsServerTokenAndTheInsecureFlag) {
  ClusterProfile profile = profile_of({{"server", "https://api:6443"}, {"insecure", true}}, "sha256~t");
  EXPECT_EQ(private_kubeconfig(profile), Json::parse(R"({
    "apiVersion": "v1", "kind": "Config",
    "clusters": [{"name": "velmora", "cluster": {"server": "https://api:6443", "insecure-skip-tls-verify": true}}],
    "users": [{"name": "velmora", "user": {"token": "sha256~t"}}],
    "contexts": [{"name": "velmora", "context": {"cluster": "velmora", "user": "velmora"}}],
    "current-context": "velmora"
  })"));
  // When the flag is off the key is left out altogether, not written as false.
  profile.insecure = false;
  EXPECT_FALSE(private_kubeconfig(profile)["clusters"][0]["cluster"].contains("insecure-skip-tls-verify"));
}

TEST(MaskTokenArguments, HidesTokenValuesInEitherForm) {
  // Covers the joined form, the form with the value in the next word, and a last --token with no
  // word after it, where masking must not reach past the end.
  Args shown = mask_token_arguments({"oc", "login", "--token=sha256~abc", "--token", "sha256~def", "--server=x", "--token"});
  for (const auto& word : shown) EXPECT_EQ(word.find("sha256"), std::string::npos) << word;
  EXPECT_EQ(shown[0], "oc");
  EXPECT_TRUE(shown[2].starts_with("--token="));
  EXPECT_EQ(shown[5], "--server=x");
}

TEST(ResolveToolPath, UsesTheEntryOnlyForLocalAndNonEmptyText) {
  // An empty path and a value that is not text both fall back to the bare tool name.
  Json tools = {{"oc", "/opt/oc"}, {"docker", ""}, {"kubectl", 5}};
  struct Case {
    Json tools;
    const char* tool;
    const char* host;
    const char* want;
  };
  // The configured paths belong to this machine, so they apply only to the exact host "local".
  // Here, unlike when running a command, an empty host does not count as local.
  const Case cases[] = {
      {tools, "oc", "local", "/opt/oc"},       {tools, "docker", "local", "docker"},
      {tools, "kubectl", "local", "kubectl"},  {Json::object(), "oc", "local", "oc"},
      {tools, "oc", "", "oc"},                 {tools, "oc", "Local", "oc"},
      {tools, "oc", "ssh-1a2b3c4d", "oc"},     {Json::array({"/opt/oc"}), "oc", "local", "oc"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_tool_path(c.tools, c.tool, c.host), c.want) << c.tool << "@" << c.host;
}

TEST(BuildClusterCommand, PicksHostToolAndArguments) {
  Json tools = {{"kubectl", "/opt/kubectl"}, {"oc", "/opt/oc"}};
  struct Case {
    Json profile;
    std::string host;
    Args argv;
  };
  // Only the exact text "kubectl" picks kubectl; "KUBECTL" and "kubectl " end up as oc. An empty
  // or absent via becomes "local" and takes the configured path, while ssh-1 gets the bare name
  // for the remote PATH to resolve.
  const Case cases[] = {
      {{{"cli", "oc"}, {"via", "local"}, {"authMode", "current"}}, "local", {"/opt/oc"}},
      {{{"cli", "kubectl"}, {"via", "ssh-1"}}, "ssh-1", {"kubectl"}},
      {{{"cli", "kubectl"}}, "local", {"/opt/kubectl"}},
      {{{"cli", "KUBECTL"}, {"via", ""}}, "local", {"/opt/oc"}},
      {{{"cli", "kubectl "}, {"context", "c"}}, "local", {"/opt/oc", "--context", "c"}},
  };
  for (const auto& c : cases) {
    auto command = build_cluster_command(profile_of(c.profile), tools, kPrivate);
    ASSERT_TRUE(command.ok()) << c.profile;
    EXPECT_EQ(command->host, c.host) << c.profile;
    EXPECT_EQ(command->argv, c.argv) << c.profile;
  }
  // The refusal of a token without a server must come through here too, not turn into a command
  // without credentials.
  EXPECT_FALSE(build_cluster_command(profile_of(Json::object(), "t"), tools, kPrivate).ok());
}

}  // namespace
}  // namespace velmora
