// The picker channels against the fake docker, oc and kubectl.

#include "lib/discovery_channels.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "lib/support/app_fixture.h"
#include "lib/support/cluster_saves.h"
#include "sources/support/fake_cli.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

using Words = std::vector<std::string>;

// The script matches on all arguments joined by spaces. The container list has CRLF line ends and
// one line that is not JSON, to show that both are coped with. The contexts pattern starts with a
// star so that it also matches when a --kubeconfig option comes first.
const char* const kDockerScenario = R"sh(
case "$*" in
  "ps -a --no-trunc --format {{json .}}")
    if [ -e "$FAKE_CLI_DIR/daemon-down" ]; then
      echo "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?" >&2
      exit 1
    fi
    printf '%s\r\n' \
      '{"CreatedAt":"2024-03-01 10:00:00 +0000 UTC","ID":"a1","Image":"nginx:1","Names":"web,alias","State":"running","Status":"Up 2 hours"}' \
      'WARNING: not a container' \
      '{"CreatedAt":"2024-03-01 09:00:00 +0000 UTC","ID":"b2","Image":"postgres:16","Names":"db","State":"running","Status":"Up 3 hours"}' \
      '{"CreatedAt":"2024-02-01 09:00:00 +0000 UTC","ID":"c3","Image":"busybox","Names":"old","State":"exited","Status":"Exited (0) 2 weeks ago"}'
    exit 0;;
  *"config get-contexts -o name") printf 'dev\n\n  prod \r\ndev\n'; exit 0;;
esac
)sh";

// A failed ASSERT returns only from this helper, so the calling test would carry on after it.
void set_tools(AppFixture& app, const Json& tools) {
  ASSERT_TRUE(app.call("settings:patch", Json::array({{{"tools", tools}}})).ok);
}

TEST(DiscoverDocker, ListsEveryContainerWithItsFirstName) {
  AppFixture app;
  FakeCli cli(kDockerScenario);
  Answer answer = app.call("discover:docker", Json::array({"local"}));
  ASSERT_TRUE(answer.ok) << answer.error;
  // The warning line is skipped, "web,alias" is cut at the comma to "web", and the exited
  // container is listed along with the running ones.
  EXPECT_EQ(answer.value, Json::parse(R"([
    {"id":"a1","name":"web","image":"nginx:1","state":"running","status":"Up 2 hours","created":"2024-03-01 10:00:00 +0000 UTC"},
    {"id":"b2","name":"db","image":"postgres:16","state":"running","status":"Up 3 hours","created":"2024-03-01 09:00:00 +0000 UTC"},
    {"id":"c3","name":"old","image":"busybox","state":"exited","status":"Exited (0) 2 weeks ago","created":"2024-02-01 09:00:00 +0000 UTC"}
  ])"));
  EXPECT_EQ(cli.call_lines(), Words{R"(docker ["ps","-a","--no-trunc","--format","{{json .}}"])"});
}

TEST(DiscoverDocker, TheToolPathServesOnlyTheHostLocal) {
  AppFixture app;
  FakeCli cli(kDockerScenario);
  // The same fake under a second name: the recorded `tool` then tells whether the configured path
  // or the plain name was started.
  std::filesystem::create_symlink(VELMORA_SOURCE_DIR "/tests/fixtures/fake-cli", cli.bin() + "/my-docker");
  set_tools(app, {{"docker", cli.bin() + "/my-docker"}});
  // Only the exact text "local" selects the configured path. An empty host, no host and a number
  // all still list the three containers, but through plain `docker`.
  for (const Json& args : {Json::array({"local"}), Json::array({""}), Json::array(), Json::array({5})}) {
    EXPECT_EQ(app.call("discover:docker", args).value.size(), 3u) << args;
  }
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0]["tool"], "my-docker");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(calls[i]["tool"], "docker") << i;
}

TEST(DiscoverDocker, FailuresAreTheToolsText) {
  AppFixture app;
  FakeCli cli(kDockerScenario);
  // The script tests only whether this file exists, so empty content is enough to switch the
  // failure on.
  write_file(cli.state_file("daemon-down"), "");
  EXPECT_EQ(app.call("discover:docker", Json::array({"local"})).error,
            "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?");
  // With no program to start there is no tool output, so the message comes from the application
  // and points the user to the setting.
  set_tools(app, {{"docker", "/nonexistent/docker"}});
  EXPECT_EQ(app.call("discover:docker", Json::array({"local"})).error,
            "\"/nonexistent/docker\" was not found on this PC. Install it or set its path in Settings \u2192 Local tools.");
}

TEST(DiscoverContexts, NamesTrimmedInOrderFromTheChosenTool) {
  AppFixture app;
  FakeCli cli(kDockerScenario);
  // The space in the path shows that it travels as one argument and is never split by a shell.
  Answer answer = app.call("discover:contexts", Json::array({"", "kubectl", "/tmp/my configs/k.yaml"}));
  ASSERT_TRUE(answer.ok) << answer.error;
  // From the lines "dev", an empty one, "  prod " with a carriage return, and "dev", the blank one
  // is dropped and the second trimmed. The repeated "dev" stays, so names are neither sorted nor
  // made unique.
  EXPECT_EQ(answer.value, Json::parse(R"(["dev","prod","dev"])"));
  // The tool name is compared exactly: a capital, a trailing space, an empty text or null all fall
  // back to `oc`. No kubeconfig is given, so the option is left out as well.
  for (const Json& cli_name : {Json("Kubectl"), Json(""), Json(nullptr), Json("kubectl ")}) {
    EXPECT_TRUE(app.call("discover:contexts", Json::array({"local", cli_name})).ok) << cli_name;
  }
  auto calls = cli.call_lines();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], R"(kubectl ["--kubeconfig","/tmp/my configs/k.yaml","config","get-contexts","-o","name"])");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(calls[i], R"(oc ["config","get-contexts","-o","name"])") << i;
}

// Files in the fake's folder steer the script. `projects` fails until a file of that name exists,
// then prints its content; `namespaces` succeeds until `no-namespaces` exists. The namespace names
// are separated by a tab, a newline and spaces in turn, so splitting on one kind of blank would
// not do. An empty namespace leaves two spaces in the joined arguments, which has a pattern of its
// own.
const char* const kClusterScenario = R"sh(
case "$*" in
  *"get projects -o jsonpath={.items[*].metadata.name}")
    [ -e "$FAKE_CLI_DIR/projects" ] && { printf '%s' "$(cat "$FAKE_CLI_DIR/projects")"; exit 0; }
    echo 'error: the server doesn'"'"'t have a resource type "projects"' >&2; exit 1;;
  *"get namespaces -o jsonpath={.items[*].metadata.name}")
    [ -e "$FAKE_CLI_DIR/no-namespaces" ] && { echo 'error: namespaces are forbidden' >&2; exit 1; }
    printf 'prod\tmas-inst1-manage\n default mas'; exit 0;;
  *"get pods -n prod -o json") cat "$FAKE_CLI_DIR/pods.json"; exit 0;;
  *"get pods -n  -o json") echo 'error: a resource cannot be retrieved by name across all namespaces' >&2; exit 1;;
esac
)sh";

// Pairs an application with a fake tool so that each test starts with no recorded calls and no
// state files.
struct ClusterApp {
  AppFixture app;
  FakeCli cli{kClusterScenario};

  std::string save(const Json& profile, const Json& secrets = Json::object()) {
    return save_cluster(app, profile, secrets);
  }
  // The default empty content suits files that act only as switches.
  void state_file(const std::string& name, const std::string& content = "") {
    write_file(cli.state_file(name), content);
  }
};

TEST(DiscoverNamespaces, OcTriesProjectsThenNamespacesAndSortsByBytes) {
  ClusterApp c;
  std::string oc = c.save({{"name", "oc"}});
  Answer answer = c.app.call("discover:namespaces", Json::array({oc}));
  ASSERT_TRUE(answer.ok) << answer.error;
  // Four names come out of the mixed blanks, and "mas" sorts before "mas-inst1-manage" because a
  // prefix precedes the longer text.
  EXPECT_EQ(answer.value, Json::parse(R"(["default","mas","mas-inst1-manage","prod"])"));
  EXPECT_EQ(c.cli.call_lines(), (Words{R"(oc ["get","projects","-o","jsonpath={.items[*].metadata.name}"])",
                                    R"(oc ["get","namespaces","-o","jsonpath={.items[*].metadata.name}"])"}));

  c.state_file("no-namespaces");
  // When both lookups fail, the error of the second is the one reported, not the complaint about
  // projects.
  EXPECT_EQ(c.app.call("discover:namespaces", Json::array({oc})).error, "error: namespaces are forbidden");
  // An empty file makes the projects lookup succeed with no names. That answer is final, so
  // namespaces is not tried even though it would fail here.
  c.state_file("projects", "");
  EXPECT_EQ(c.app.call("discover:namespaces", Json::array({oc})).value, Json::array()) << "an empty success wins";
  // Two calls in the first round, two in the second and one in the third.
  EXPECT_EQ(c.cli.calls().size(), 5u);
}

TEST(DiscoverNamespaces, KubectlAndItsMisspellings) {
  ClusterApp c;
  std::string kubectl = c.save({{"name", "k"}, {"cli", "kubectl"}, {"context", "dev"}});
  // The misspelt tool name is taken for `oc`, so this profile asks for projects first, while the
  // proper `kubectl` profile goes straight to namespaces.
  std::string capital = c.save({{"name", "K"}, {"cli", "Kubectl"}});
  EXPECT_EQ(c.app.call("discover:namespaces", Json::array({kubectl})).value.size(), 4u);
  EXPECT_EQ(c.app.call("discover:namespaces", Json::array({capital})).value.size(), 4u);
  EXPECT_EQ(c.cli.call_lines(),
            (Words{R"(kubectl ["--context","dev","get","namespaces","-o","jsonpath={.items[*].metadata.name}"])",
                   R"(oc ["get","projects","-o","jsonpath={.items[*].metadata.name}"])",
                   R"(oc ["get","namespaces","-o","jsonpath={.items[*].metadata.name}"])"}));
}

TEST(DiscoverPods, SummariesOfTheNamespacesPods) {
  ClusterApp c;
  std::string oc = c.save({{"name", "oc"}});
  // The first pod has two ready containers, restarted 3 and 0 times. The second has no container
  // statuses, labels or creation time, as a sparse reply may.
  c.state_file("pods.json", R"({"apiVersion":"v1","kind":"List","items":[
    {"metadata":{"name":"api-1","labels":{"app":"api"},"creationTimestamp":"2024-03-01T10:00:00Z"},
     "spec":{"containers":[{"name":"api"},{"name":"sidecar"}]},
     "status":{"phase":"Running","containerStatuses":[{"ready":true,"restartCount":3},{"ready":true,"restartCount":0}]}},
    {"metadata":{"name":"job-7"},"spec":{"containers":[{"name":"job"}]},"status":{"phase":"Succeeded"}}]})");
  Answer answer = c.app.call("discover:pods", Json::array({oc, "prod"}));
  ASSERT_TRUE(answer.ok) << answer.error;
  // The total in `ready` comes from the containers in the spec: job-7 lists one and reports no
  // status, which gives "0/1". Absent labels and creation time become null instead of being left
  // out.
  EXPECT_EQ(answer.value, Json::parse(R"([
    {"name":"api-1","phase":"Running","ready":"2/2","restarts":3,"containers":["api","sidecar"],"labels":{"app":"api"},"created":"2024-03-01T10:00:00Z"},
    {"name":"job-7","phase":"Succeeded","ready":"0/1","restarts":0,"containers":["job"],"labels":null,"created":null}
  ])"));
  // The empty namespace is handed on as an empty argument, and the tool's own refusal is what the
  // caller sees.
  EXPECT_EQ(c.app.call("discover:pods", Json::array({oc, ""})).error,
            "error: a resource cannot be retrieved by name across all namespaces");
  // Here the tool exits with success but its JSON is cut short, so the failure is the
  // application's and names the tool.
  c.state_file("pods.json", R"({"items":[)");
  EXPECT_TRUE(c.app.call("discover:pods", Json::array({oc, "prod"})).error.starts_with("Unexpected output from oc: "));
  EXPECT_EQ(c.cli.call_lines()[1], R"(oc ["get","pods","-n","","-o","json"])");
}

TEST(DiscoverClusters, UnknownIdsRunNothing) {
  ClusterApp c;
  for (const char* channel : {"discover:namespaces", "discover:pods"}) {
    // An id that is not saved, no id and an id that is a number all end in the same error, before
    // any process is started.
    for (const Json& args : {Json::array({"k8s-00000000", "prod"}), Json::array(), Json::array({7})}) {
      EXPECT_EQ(c.app.call(channel, args).error, "Unknown cluster") << channel << args;
    }
  }
  EXPECT_TRUE(c.cli.calls().empty());
}

TEST(DiscoverClusters, ATokenReachesTheToolOnlyThroughAPrivateKubeconfig) {
  ClusterApp c;
  // The kubeconfig and context are filled in to show that token mode passes on neither.
  std::string id = c.save({{"name", "t"}, {"authMode", "token"}, {"server", "https://api.x:6443"}, {"insecure", true},
                           {"kubeconfig", "/ignored"}, {"context", "ignored"}},
                          {{"token", "sha256~secret-token"}});
  c.state_file("pods.json", "{}");
  ASSERT_TRUE(c.app.call("discover:pods", Json::array({id, "prod"})).ok);
  auto calls = c.cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  const Json& argv = calls[0]["argv"];
  // The option, the generated file's path and the six words of the command make eight; a context
  // option would make ten.
  ASSERT_EQ(argv.size(), 8u) << argv;
  EXPECT_EQ(argv[0], "--kubeconfig");
  EXPECT_EQ(Json(Words(argv.begin() + 2, argv.end())), Json::parse(R"(["get","pods","-n","prod","-o","json"])"));
  // The fake notes the modes and the content while it runs, because the file no longer exists once
  // the call has returned.
  EXPECT_EQ(calls[0]["kubeconfig"]["mode"], "600");
  EXPECT_EQ(calls[0]["kubeconfig"]["dir_mode"], "700");
  auto content = Json::parse(calls[0]["kubeconfig"]["content"].get<std::string>());
  EXPECT_EQ(content["users"][0]["user"]["token"], "sha256~secret-token");
  EXPECT_EQ(content["clusters"][0]["cluster"], Json::parse(R"({"server":"https://api.x:6443","insecure-skip-tls-verify":true})"));
  // Command lines can be read by other processes, so no part of the token may appear there. The
  // searched word occurs in the token saved above.
  EXPECT_EQ(argv.dump().find("secret"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(argv[1].get<std::string>())) << "removed when the call ended";

  std::string serverless = c.save({{"name", "s"}, {"authMode", "token"}}, {{"token", "abc"}});
  // Without a server no kubeconfig can be written, so the call fails before the tool starts and
  // the count of runs stays at one.
  EXPECT_EQ(c.app.call("discover:pods", Json::array({serverless, "prod"})).error,
            "The cluster has a token but no API server");
  EXPECT_EQ(c.cli.calls().size(), 1u);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer from getenv.
  // The name is kept as a bare pointer and must outlive the object, as a literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again; setting it to an empty text would be a
    // different state.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DiscoverClusters, ARuntimeFolderThatIsNotOursGivesWayToTheCacheFolder) {
  ClusterApp c;
  std::string id = c.save({{"name", "t"}, {"authMode", "token"}, {"server", "https://api.x:6443"}}, {{"token", "tok"}});
  c.state_file("pods.json", "{}");
  TempDir places;
  ScopedEnv cache("XDG_CACHE_HOME", places.file("cache"));
  // Four unusable runtime folders are prepared: one that is absent, a plain file, a folder others
  // can enter, and a private one with a foreign owner. The chmod fixes the open folder's mode
  // whatever the umask did to mkdir.
  write_file(places.file("a-file"), "");
  ::mkdir(places.file("open").c_str(), 0755);
  ::chmod(places.file("open").c_str(), 0755);
  ::mkdir(places.file("foreign").c_str(), 0700);
  // Giving a folder to another user needs root rights, so the test stops here for an ordinary
  // user.
  ASSERT_EQ(::chown(places.file("foreign").c_str(), 65534, 65534), 0);
  for (const char* runtime : {"missing", "a-file", "open", "foreign"}) {
    // The variable is set anew on each pass and put back at its end, so the cases do not affect
    // one another.
    ScopedEnv stale("XDG_RUNTIME_DIR", places.file(runtime));
    std::size_t before = c.cli.calls().size();
    Answer pods = c.app.call("discover:pods", Json::array({id, "prod"}));
    ASSERT_TRUE(pods.ok) << runtime << ": " << pods.error;
    auto calls = c.cli.calls();
    ASSERT_EQ(calls.size(), before + 1) << runtime;
    const Json& argv = calls.back()["argv"];
    EXPECT_EQ(argv[0], "--kubeconfig") << runtime;
    // Each bad folder leads to the same place below the cache folder, and the call still succeeds.
    EXPECT_TRUE(argv[1].get<std::string>().starts_with(places.file("cache/com.velmora.app/kube/kube-"))) << argv;
    EXPECT_EQ(calls.back()["kubeconfig"]["dir_mode"], "700") << runtime;
  }
  EXPECT_FALSE(std::filesystem::exists(places.file("missing"))) << "nothing made in its place";
}

TEST(DiscoverClusters, TheFirstCallAfterAStartWaitsForTheKeyringToReadTheToken) {
  // The keyring is shared so that the test can prepare a secret in it before the application's own
  // key source is allowed to answer.
  auto keyring = std::make_shared<MemoryKeySource::Shared>();
  std::promise<void> answer;
  std::shared_future<void> gate = answer.get_future().share();
  AppFixture app(FixtureOptions{.make_key_source = [&] { return std::make_unique<GatedKeySource>(keyring, gate); }});
  FakeCli cli{kClusterScenario};
  write_file(cli.state_file("pods.json"), "{}");
  {
    // The document is filled in directly, to stand for settings left by an earlier run. The scope
    // ends the lock before the call is sent.
    auto store = app.state->settings_store.lock();
    store->document["clusters"] =
        Json::array({Json{{"id", "k8s-1"}, {"authMode", "token"}, {"server", "https://api.x:6443"}}});
    store->document["secrets"] = secrets_stored_earlier(keyring, "k8s-1", "token", "sha256~stored");
  }
  app.invoke("pods", "call", Json{{"ch", "discover:pods"}, {"args", Json::array({"k8s-1", "prod"})}});
  // The pause gives a wrong early start time to show. A slow machine could hide such a start but
  // could not make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(cli.calls().empty()) << "no tool runs before the keyring answered";
  // This opens the gate and has to come before the wait for the answer, which could not arrive
  // otherwise.
  answer.set_value();
  Answer pods = app.answers.answer("pods");
  ASSERT_TRUE(pods.ok) << pods.error;
  auto calls = cli.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"][0], "--kubeconfig") << calls[0]["argv"];
  EXPECT_NE(calls[0]["kubeconfig"]["content"].get<std::string>().find("sha256~stored"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
