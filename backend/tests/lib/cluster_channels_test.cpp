// "cluster:login" and "cluster:test" against the fake oc and kubectl, with the real settings
// store and a fixed clock.

#include "lib/cluster_channels.h"

#include <gtest/gtest.h>

#include <future>

#include "base/base64.h"
#include "discovery/token_lifetime.h"
#include "lib/cluster_resolution.h"
#include "lib/support/app_fixture.h"
#include "lib/support/cluster_saves.h"
#include "sources/support/fake_cli.h"
#include "ssh/support/async_test.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

constexpr std::int64_t kNow = 1709287200 + 36000;  // 36000 s after 2024-03-01T10:00:00Z

// Body of the fake tools: it gets the tool's name and arguments and takes the first pattern that
// fits. Marker files in the fake's folder switch on failures, and the old-kubectl block stands
// first so that it can refuse auth whoami before the later patterns answer it. The kubectl
// patterns with a star need something between the tool and the command, such as --kubeconfig, so
// the bare commands have patterns of their own.
const char* const kScenario = R"sh(
# A kubectl before 1.26: no `auth whoami`.
if [ -e "$FAKE_CLI_DIR/old-kubectl" ]; then
  case "$tool $*" in
    "kubectl "*"auth whoami"*) echo "Error: unknown shorthand flag: 'o' in -o" >&2; exit 1;;
    "kubectl "*"get --raw /api")
      [ -e "$FAKE_CLI_DIR/logged-out" ] && { echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1; }
      echo '{"kind":"APIVersions"}'; exit 0;;
    "kubectl "*"config view --minify -o jsonpath={.contexts[0].context.user}") printf 'bob\n'; exit 0;;
  esac
fi
case "$tool $*" in
  "oc login "*)
    [ -e "$FAKE_CLI_DIR/refuse-login" ] && { echo 'error: The token provided is invalid or expired.' >&2; exit 1; }
    exit 0;;
  *" whoami")
    [ -e "$FAKE_CLI_DIR/logged-out" ] && { echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1; }
    printf 'alice\n'; exit 0;;
  *" whoami --show-server")
    [ -e "$FAKE_CLI_DIR/no-server" ] && { echo 'error: no server' >&2; exit 1; }
    printf 'https://api.c1:6443\n'; exit 0;;
  *" whoami -t") printf 'sha256~abc\n'; exit 0;;
  *" get useroauthaccesstoken sha256~ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0 -o json")
    echo '{"metadata":{"name":"sha256~x","creationTimestamp":"2024-03-01T10:00:00Z"},"expiresIn":86400,"inactivityTimeoutSeconds":600}'
    exit 0;;
  "kubectl "*" auth whoami -o jsonpath={.status.userInfo.username}") printf 'alice'; exit 0;;
  "kubectl "*" config view --minify -o jsonpath={.clusters[0].cluster.server}") printf 'https://api.c1:6443'; exit 0;;
  "kubectl auth whoami -o jsonpath={.status.userInfo.username}") printf 'alice'; exit 0;;
  "kubectl config view --minify -o jsonpath={.clusters[0].cluster.server}") printf 'https://api.c1:6443'; exit 0;;
esac
)sh";

std::string jwt_expiring_at(std::int64_t exp) {
  std::string payload = base64_encode(R"({"exp":)" + std::to_string(exp) + "}");
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (payload.back() == '=') payload.pop_back();
  return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2ln";
}

FixtureOptions fixed_clock() {
  FixtureOptions options;
  // The handlers take the time from this function, so a lifetime such as 14 h comes out the same
  // on every run.
  options.extra_channels = cluster_channel_rows([] { return kNow; });
  return options;
}

struct ClusterApp {
  AppFixture app{fixed_clock()};
  FakeCli cli{kScenario};

  std::string save(const Json& profile, const Json& secrets = Json::object()) {
    return save_cluster(app, profile, secrets);
  }
  // Reads the settings file itself, so a test sees what was saved and not what the app holds in
  // memory. An unknown id gives null.
  Json stored(const std::string& id) {
    Json document = Json::parse(read_file(app.settings_path));
    for (const auto& cluster : document["clusters"]) {
      if (cluster["id"] == id) return cluster;
    }
    return nullptr;
  }
};

// Whether the cluster's change signal was raised since the subscription was made.
bool raised(AppFixture& app, ClusterSubscription& subscription) {
  auto woken = std::make_shared<std::promise<void>>();
  auto future = woken->get_future();
  // The subscription is awaited on the app's runtime while the test thread waits on the future,
  // for the full 2 s if no signal comes. Tests subscribe first, then act, then ask here, so
  // changed() has to report a change made before it is awaited.
  auto wait = [&subscription, woken]() -> Task<void> {
    co_await subscription.changed();
    woken->set_value();
  };
  asio::co_spawn(app.runtime.io(), wait(), asio::detached);
  return future.wait_for(2s) == std::future_status::ready;
}

TEST(ClusterLogin, IncompleteLoginsAndUnknownClustersAreRefusedFirst) {
  ClusterApp c;
  std::string id = c.save({{"name", "a"}});
  auto changes = watch_cluster(*c.app.state, id);
  // Complete means a token and a server that are both non-empty texts. The last row has an unknown
  // id and no token and still gets this message, so the login is checked before the cluster is
  // looked up.
  const Json refused[] = {
      Json::array({id}),
      Json::array({id, Json::object()}),
      Json::array({id, {{"token", ""}, {"server", "https://a"}}}),
      Json::array({id, {{"token", "t"}, {"server", 6443}}}),
      Json::array({id, "oc login --token=t --server=https://a"}),
      Json::array({"k8s-00000000", {{"server", "https://a"}}}),
  };
  for (const auto& args : refused) {
    EXPECT_EQ(c.app.call("cluster:login", args).error, "The login needs both a token and a server") << args;
  }
  EXPECT_EQ(c.app.call("cluster:login", Json::array({"k8s-00000000", {{"token", "t"}, {"server", "https://a"}}})).error,
            "Unknown cluster");
  EXPECT_TRUE(c.cli.calls().empty());
  EXPECT_FALSE(raised(c.app, changes));
}

// A profile without authMode or cli acts as a current login of oc. The login goes to the tool and
// the profile stays as it was: its kubeconfig, context and server are not part of the command, and
// no token is stored.
TEST(ClusterLogin, CurrentLoginsRunOcLoginAndKeepTheProfile) {
  ClusterApp c;
  Json profile = {{"name", "a"}, {"server", "https://old"}, {"kubeconfig", "/k"}, {"context", "ctx"}, {"insecure", true}};
  std::string id = c.save(profile);
  Json before = c.stored(id);
  auto changes = watch_cluster(*c.app.state, id);
  // The token keeps its blanks, and insecure counts only as a boolean: the text "true" adds no
  // flag to the command.
  Answer answer = c.app.call("cluster:login",
                             Json::array({id, {{"token", " sha256~abc "}, {"server", "https://api.x:6443"}, {"insecure", "true"}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["clusters"][0]["hasToken"], false);
  EXPECT_EQ(c.cli.call_lines(), Words{R"(oc ["login","--token= sha256~abc ","--server=https://api.x:6443"])"});
  EXPECT_EQ(c.stored(id), before);
  EXPECT_TRUE(raised(c.app, changes));

  std::string kubectl_current = c.save({{"name", "k"}, {"authMode", "current"}, {"cli", "kubectl"}});
  ASSERT_TRUE(c.app.call("cluster:login",
                         Json::array({kubectl_current, {{"token", "t"}, {"server", "https://k"}, {"insecure", true}}}))
                  .ok);
  EXPECT_EQ(c.stored(kubectl_current)["authMode"], "token") << "kubectl cannot log in itself";
  // Still just the oc login from above: the kubectl profile was changed without running a tool.
  EXPECT_EQ(c.cli.calls().size(), 1u);
}

TEST(ClusterLogin, ARefusedOcLoginChangesNothingAndRaisesNoSignal) {
  ClusterApp c;
  std::string id = c.save({{"name", "a"}, {"authMode", "current"}});
  write_file(c.cli.state_file("refuse-login"), "");
  auto changes = watch_cluster(*c.app.state, id);
  Answer answer = c.app.call(
      "cluster:login", Json::array({id, {{"token", "sha256~abc"}, {"server", "https://api.x:6443"}, {"insecure", true}}}));
  // The tool's own message comes first, then a blank line and a hint that starts with an arrow.
  EXPECT_TRUE(answer.error.starts_with("error: The token provided is invalid or expired.\n\n\u2192 The login token"))
      << answer.error;
  EXPECT_EQ(c.cli.call_lines(),
            Words{R"(oc ["login","--token=sha256~abc","--server=https://api.x:6443","--insecure-skip-tls-verify=true"])"});
  EXPECT_FALSE(raised(c.app, changes));
  // The login asked for insecure, but with the command refused nothing of it reaches the profile.
  EXPECT_EQ(c.stored(id), Json({{"authMode", "current"}, {"id", id}, {"name", "a"}}));
}

TEST(ClusterLogin, OtherProfilesBecomeTokenProfilesWithAProtectedToken) {
  ClusterApp c;
  std::string id = c.save({{"name", "ctx"}, {"authMode", "context"}, {"kubeconfig", "/k"}, {"context", "dev"},
                           {"insecure", true}, {"extra", 1}});
  auto changes = watch_cluster(*c.app.state, id);
  Answer answer = c.app.call("cluster:login", Json::array({id, {{"token", " sha256~hidden-value "}, {"server", " https://api.x "}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_TRUE(c.cli.calls().empty()) << "no server is contacted";
  // kubeconfig and context are gone because the profile now logs in by token and server; fields
  // the login does not know, such as extra, stay. insecure turns false since this login leaves it
  // out, and the server keeps its blanks.
  EXPECT_EQ(c.stored(id), Json({{"id", id}, {"name", "ctx"}, {"authMode", "token"}, {"server", " https://api.x "},
                                {"insecure", false}, {"extra", 1}}));
  EXPECT_EQ(answer.value["clusters"][0]["hasToken"], true);
  std::string file = read_file(c.app.settings_path);
  EXPECT_EQ(file.find("hidden-value"), std::string::npos) << "the token is stored protected";
  EXPECT_TRUE(Json::parse(file)["secrets"].contains(id + ":token"));
  EXPECT_EQ(run_task(c.app.runtime, lookup_cluster(*c.app.state, id))->token, " sha256~hidden-value ");
  EXPECT_TRUE(raised(c.app, changes));
}

// The commands build on each other: whoami proves the login, whoami -t gives a token, and the hash
// of that token names the object whose creation time and duration give the lifetime. Here 86400 s
// less the 36000 s since creation is 14 h.
TEST(ClusterTest, OcReportsUserServerAndTheAccessTokensLifetime) {
  ClusterApp c;
  std::string id = c.save({{"name", "oc"}});
  Answer answer = c.app.call("cluster:test", Json::array({id}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, "Logged in as alice on https://api.c1:6443\nToken valid for 14 h (or after 10 min unused)");
  EXPECT_EQ(c.cli.call_lines(), (Words{R"(oc ["whoami"])", R"(oc ["whoami","--show-server"])", R"(oc ["whoami","-t"])",
                              R"(oc ["get","useroauthaccesstoken","sha256~ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0","-o","json"])"}));
}

TEST(ClusterTest, AStoredJwtGivesItsExpiryThroughThePrivateKubeconfig) {
  ClusterApp c;
  std::string token = jwt_expiring_at(kNow + 14 * 3600);
  std::string id = c.save({{"name", "jwt"}, {"authMode", "token"}, {"server", "https://api.c1:6443"}}, {{"token", token}});
  Answer answer = c.app.call("cluster:test", Json::array({id}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, "Logged in as alice on https://api.c1:6443\nToken valid for 14 h");
  auto calls = c.cli.calls();
  // The expiry is read from the token itself, 50400 s or 14 h ahead of the fixed clock, so only
  // the user and the server are asked for.
  ASSERT_EQ(calls.size(), 2u) << "neither whoami -t nor an access-token object";
  for (const auto& call : calls) {
    // Both calls go through a kubeconfig, and the token itself must not show up on the command
    // line.
    EXPECT_EQ(call["argv"][0], "--kubeconfig");
    EXPECT_EQ(call["argv"].dump().find(token), std::string::npos);
  }
}

TEST(ClusterTest, KubectlUsesTheStockClientsCommands) {
  ClusterApp c;
  std::string plain = c.save({{"name", "k"}, {"cli", "kubectl"}});
  // This kubectl profile has no stored token to read a lifetime from, so the answer is a single
  // line and two commands are enough.
  EXPECT_EQ(c.app.call("cluster:test", Json::array({plain})).value, "Logged in as alice on https://api.c1:6443");
  EXPECT_EQ(c.cli.call_lines(), (Words{R"(kubectl ["auth","whoami","-o","jsonpath={.status.userInfo.username}"])",
                              R"(kubectl ["config","view","--minify","-o","jsonpath={.clusters[0].cluster.server}"])"}));
  // This token expires exactly now. Zero seconds left counts as expired, not as valid for 0 min.
  std::string token = c.save({{"name", "kt"}, {"cli", "kubectl"}, {"authMode", "token"}, {"server", "https://api.c1:6443"}},
                             {{"token", jwt_expiring_at(kNow)}});
  EXPECT_EQ(c.app.call("cluster:test", Json::array({token})).value,
            "Logged in as alice on https://api.c1:6443\nToken expired 0 min ago");
}

TEST(ClusterTest, KubectlWithoutAuthWhoamiStillProvesTheLogin) {
  ClusterApp c;
  write_file(c.cli.state_file("old-kubectl"), "");
  std::string id = c.save({{"name", "k"}, {"cli", "kubectl"}});
  // bob comes only from the fallback: auth whoami fails, get --raw /api shows that the server
  // accepts the login, and the name is read from the context in the kubeconfig.
  EXPECT_EQ(c.app.call("cluster:test", Json::array({id})).value, "Logged in as bob on https://api.c1:6443");
  // Now /api is refused as well, and that must fail the test: the name in the kubeconfig alone
  // proves no login.
  write_file(c.cli.state_file("logged-out"), "");
  Answer answer = c.app.call("cluster:test", Json::array({id}));
  EXPECT_TRUE(answer.error.starts_with("error: You must be logged in to the server (Unauthorized)\n\n\u2192 ")) << answer.error;
}

TEST(ClusterTest, OnlyAFailingUserQueryFailsTheTest) {
  ClusterApp c;
  std::string id = c.save({{"name", "oc"}});
  write_file(c.cli.state_file("no-server"), "");
  // A failed server query only costs the part with the address; the lifetime is still looked up.
  EXPECT_EQ(c.app.call("cluster:test", Json::array({id})).value,
            "Logged in as alice\nToken valid for 14 h (or after 10 min unused)");
  write_file(c.cli.state_file("logged-out"), "");
  std::size_t calls_before = c.cli.calls().size();
  Answer answer = c.app.call("cluster:test", Json::array({id}));
  EXPECT_TRUE(answer.error.starts_with("error: You must be logged in to the server (Unauthorized)\n\n\u2192 ")) << answer.error;
  EXPECT_EQ(c.cli.calls().size(), calls_before + 1) << "nothing runs after the user query";
  EXPECT_EQ(c.app.call("cluster:test", Json::array({"k8s-00000000"})).error, "Unknown cluster");
  // No argument at all is treated like an id that does not exist.
  EXPECT_EQ(c.app.call("cluster:test").error, "Unknown cluster");
}

}  // namespace
}  // namespace velmora::testing
