// Pickers, cluster logins and pod watches end to end through the real velmora-headless, with the
// fake docker, oc and kubectl.

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/support/event_bound.h"
#include "platform/support/process_probe.h"
#include "tools/support/headless_journey.h"

namespace velmora::testing {
namespace {

using Lines = std::vector<std::string>;

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every process command line on this machine that holds `text`.
Lines command_lines_holding(const std::string& text) {
  Lines found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    // Processes are the folders with all-digit names; entries such as /proc/meminfo are skipped.
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // The arguments in cmdline are separated by NUL bytes, so `text` is found only when it lies
    // within one argument, as a token does.
    std::string cmdline = read_file(entry.path().string() + "/cmdline");
    if (cmdline.find(text) != std::string::npos) found.push_back(name + ": " + cmdline);
  }
  return found;
}

// The save request carries no id, so the id is read from the clusters in its answer. The first
// cluster of that name wins, and the result is empty when there is none.
std::string saved_cluster_id(const Json& answer, const std::string& name) {
  for (const auto& cluster : answer["value"]["clusters"]) {
    if (cluster["name"] == name) return cluster["id"];
  }
  return "";
}

// Saves the token cluster "prod" and starts the pod watch "w" of its "app=api" pods.
void start_token_watch(Journey& journey, const std::string& token) {
  // The token travels as a second argument beside the profile, not as one of the profile's fields.
  Json saved = journey.call("cluster:save", Json::array({{{"name", "prod"}, {"cli", "oc"}, {"authMode", "token"},
                                                          {"server", "https://api.x:6443"}},
                                                         {{"token", token}}}));
  journey.start({{"id", "w"}, {"kind", "k8s"}, {"clusterId", saved_cluster_id(saved, "prod")}, {"namespace", "prod"},
                 {"selector", "app=api"}});
}

// Body of the fake tools; the first matching pattern wins. The file "expired" is the login state:
// while it exists, following a log fails with Unauthorized, and only an oc login with exactly
// these arguments removes it. `pod` is the last argument that starts with "api-", so each follower
// labels its lines with its own pod and counts from 0, one line every 0.1 s, until it is killed.
// Listing pods, listing containers and "docker logs" end at once with 0.
const char* const kPodScenario = R"sh(
pod=""
for word in "$@"; do case "$word" in api-*) pod=$word;; esac; done
case "$tool $*" in
  "oc login --token=sha256~abc --server=https://api.x:6443") rm -f "$FAKE_CLI_DIR/expired"; exit 0;;
  *" get pods "*) printf 'api-1 Running\napi-2 Running\n'; exit 0;;
  *" logs -f "*|"oc logs -f "*)
    if [ -e "$FAKE_CLI_DIR/expired" ]; then
      echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1
    fi
    i=0; while :; do echo "[pod/$pod/c] $i"; i=$((i+1)); sleep 0.1; done;;
  "docker ps -a --no-trunc --format {{json .}}")
    echo '{"ID":"a1","Names":"web","Image":"nginx:1","State":"running","Status":"Up","CreatedAt":"2024-03-01 10:00:00 +0000 UTC"}'
    exit 0;;
  "docker logs "*) echo "logs of the container"; exit 0;;
esac
)sh";

TEST(DiscoveryJourney, AnExpiredLoginWaitsAndResumesAfterAnOcLogin) {
  Journey journey(kPodScenario);
  // The marker must exist before the sources start, so that their first log call is refused.
  write_file(journey.cli.state_file("expired"), "");
  Json saved = journey.call("cluster:save", Json::array({{{"name", "Local oc (current login)"}, {"cli", "oc"},
                                                          {"via", "local"}, {"authMode", "current"}}}));
  std::string id = saved_cluster_id(saved, "Local oc (current login)");
  journey.start({{"id", "one"}, {"kind", "k8s"}, {"clusterId", id}, {"namespace", "prod"}, {"pod", "api-1"}});
  journey.start({{"id", "two"}, {"kind", "k8s"}, {"clusterId", id}, {"namespace", "prod"}, {"pod", "api-2"}});
  // Both sources have to be waiting before the login, because the test is that one login, which
  // names just the cluster, resumes them both.
  ASSERT_TRUE(journey.wait_status("one", "auth:Token expired"));
  ASSERT_TRUE(journey.wait_status("two", "auth:Token expired"));

  Json answer = journey.call("cluster:login", Json::array({id, {{"token", "sha256~abc"}, {"server", "https://api.x:6443"},
                                                              {"insecure", false}}}));
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  // The fake removes the marker only for the exact login command, so its absence proves that the
  // token and server arrived unchanged.
  EXPECT_FALSE(std::filesystem::exists(journey.cli.state_file("expired")));
  ASSERT_TRUE(journey.wait_lines("one", [](const Lines& lines) { return contains(lines, "[pod/api-1/c] 0"); }));
  ASSERT_TRUE(journey.wait_lines("two", [](const Lines& lines) { return contains(lines, "[pod/api-2/c] 0"); }));
  EXPECT_TRUE(journey.wait_status("one", "streaming"));
}

TEST(DiscoveryJourney, NoCommandLineHoldsTheTokenOfARunningTokenSource) {
  const std::string token = "sha256~journey-secret-token-value";
  Journey journey(kPodScenario);
  start_token_watch(journey, token);
  ASSERT_TRUE(journey.wait_status("w", "streaming:2 pods"));
  ASSERT_TRUE(journey.wait_lines("w", [](const Lines& lines) {
    return contains(lines, "[pod/api-1/c] 1") && contains(lines, "[pod/api-2/c] 1");
  }));
  EXPECT_EQ(command_lines_holding(token), Lines{});

  auto calls = journey.cli.calls();
  // One call lists the pods and one follows each of the two pods, which makes at least three.
  ASSERT_GE(calls.size(), 3u);
  // The first argument is the --kubeconfig option and the second its path, so index 1 is the file.
  std::string kubeconfig = calls[0]["argv"][1];
  for (const auto& call : calls) {
    EXPECT_EQ(call["argv"].dump().find(token), std::string::npos);
    EXPECT_EQ(call["argv"][1], kubeconfig) << "one private kubeconfig per watch";
    EXPECT_EQ(call["kubeconfig"]["mode"], "600");
    // The token has to be in the file that the tool was given, since the check on argv above
    // forbids it on the command line.
    EXPECT_NE(call["kubeconfig"]["content"].get<std::string>().find(token), std::string::npos);
  }
  EXPECT_EQ(journey.call("src:stop", Json::array({"w"}))["ok"], true);
  for (const auto& call : journey.cli.calls()) EXPECT_TRUE(process_gone(call["pid"].get<int>())) << call.dump();
  // The file may go a moment after the stop is answered, so its removal is polled for. The result
  // of the poll is not used; the check after it reports a file that stays.
  testing::eventually([&] { return !std::filesystem::exists(kubeconfig); });
  EXPECT_FALSE(std::filesystem::exists(kubeconfig)) << "removed when the watch ended";
}

// Files under `folder` whose content holds `text`.
Lines files_holding(const std::string& folder, const std::string& text) {
  Lines found;
  std::error_code error;
  // The error_code forms end the walk instead of throwing, so a folder that is already gone gives
  // an empty list.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && read_file(it->path()).find(text) != std::string::npos) found.push_back(it->path());
  }
  return found;
}

TEST(DiscoveryJourney, EndOfInputEndsEverySourceAndLeavesNothingBehind) {
  const std::string token = "sha256~quit-journey-secret-token";
  Journey journey(kPodScenario);
  start_token_watch(journey, token);
  // The comment names the journey's folder, so its processes can be found by their command line.
  journey.start({{"id", "t"}, {"kind", "command"},
                 {"command", "trap '' TERM; echo $$; while :; do sleep 1; done # " + journey.dir.path()}});
  std::string log = journey.dir.file("app.log");
  write_file(log, "first\n");
  journey.start({{"id", "f"}, {"kind", "file"}, {"path", log}});
  // All three sources must be at work before the input closes, or the checks for leftovers would
  // have nothing to find.
  ASSERT_TRUE(journey.wait_lines("w", [](const Lines& lines) {
    return contains(lines, "[pod/api-1/c] 1") && contains(lines, "[pod/api-2/c] 1");
  }));
  // The first line of "t" is the shell's own pid, printed by `echo $$`; it is used below to look
  // for the process after the host has ended.
  ASSERT_TRUE(journey.wait_lines("t", [](const Lines& lines) { return !lines.empty(); }));
  ASSERT_TRUE(journey.wait_lines("f", [](const Lines& lines) { return contains(lines, "first"); }));
  // Noted while the watch runs, because the file is expected to be gone afterwards.
  const std::string kubeconfig = journey.cli.calls()[0]["argv"][1];
  ASSERT_TRUE(std::filesystem::exists(kubeconfig));

  auto closed_at = std::chrono::steady_clock::now();
  journey.host->close_input();
  // The wait allows 10 s but the next check only 5 s, so a slow end is told apart from a hang. The
  // 5 s include the time that "t", which ignores TERM, is given before KILL.
  EXPECT_EQ(journey.host->wait_exit(std::chrono::seconds(10)), 0) << "a sanitizer report would end it with 1";
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(5));

  EXPECT_TRUE(process_gone(std::stoi(journey.lines("t")[0]))) << "the command ignores TERM and gets KILL";
  for (const auto& call : journey.cli.calls()) EXPECT_TRUE(process_gone(call["pid"].get<int>())) << call.dump();
  // Two searches are needed: the journey's folder is named in the command line of "t", through its
  // trailing shell comment, while the fake tools are found by their bin folder.
  EXPECT_EQ(processes_naming(journey.dir.path()), std::vector<int>{});
  EXPECT_EQ(processes_naming(journey.cli.bin()), std::vector<int>{});
  EXPECT_FALSE(std::filesystem::exists(kubeconfig));
  // Both places are searched, since a kubeconfig can lie in the runtime folder or, as the next
  // test shows, in the cache under the journey's folder.
  EXPECT_EQ(files_holding(journey.cli.runtime_dir(), token), Lines{});
  EXPECT_EQ(files_holding(journey.dir.path(), token), Lines{});
}

TEST(DiscoveryJourney, AStaleRuntimeFolderSendsTheTokenThroughTheCacheFolder) {
  // The folder exists but the path below it is never made, so the variable names a runtime folder
  // that is not there.
  TempDir gone;
  const std::string stale = gone.file("run/user/4242");  // a session that ended
  Journey journey(kPodScenario, {{"XDG_RUNTIME_DIR", stale}});
  start_token_watch(journey, "sha256~abc");
  ASSERT_TRUE(journey.wait_status("w", "streaming:2 pods")) << Json(journey.statuses("w"));
  auto calls = journey.cli.calls();
  ASSERT_FALSE(calls.empty());
  // Checked first, since the path at index 1 means something only after this option.
  EXPECT_EQ(calls[0]["argv"][0], "--kubeconfig") << calls[0]["argv"];
  EXPECT_TRUE(calls[0]["argv"][1].get<std::string>().starts_with(journey.dir.file("cache/com.velmora.app/kube/")))
      << calls[0]["argv"];
  EXPECT_FALSE(std::filesystem::exists(stale)) << "nothing is made in its place";
  EXPECT_EQ(journey.call("src:stop", Json::array({"w"}))["ok"], true);
}

TEST(DiscoveryJourney, DockerNamesAreListedAndATypedNameRunsNoShell) {
  Journey journey(kPodScenario);
  Json listed = journey.call("discover:docker", Json::array({"local"}));
  // The fake's single row comes back under the picker's own key names: ID as id, Names as name,
  // CreatedAt as created.
  EXPECT_EQ(listed["value"], Json::parse(R"([{"id":"a1","name":"web","image":"nginx:1","state":"running",
      "status":"Up","created":"2024-03-01 10:00:00 +0000 UTC"}])"));
  std::string marker = journey.dir.file("pwn");
  // The name holds a separator, spaces and two unpaired quotes. It must reach docker as one
  // argument, byte for byte; a shell in between would split it or fail on the quotes.
  std::string typed = "a;touch " + marker + " 'b c\"";
  journey.start({{"id", "d"}, {"kind", "docker"}, {"container", typed}, {"follow", false}});
  // With follow off the fake prints one line and exits with 0, so the source ends by itself.
  ASSERT_TRUE(journey.wait_status("d", "ended"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(journey.cli.calls().back()["argv"].back(), typed);
}

}  // namespace
}  // namespace velmora::testing
