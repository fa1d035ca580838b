// Clusters, pickers, pod sources and pod watches end to end through the real velmora-headless,
// with the real kubectl (Debian's 1.20 and the machine's current one) against a small cluster
// API server of the test's own.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tools/support/headless_journey.h"
#include "tools/support/real_tools.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Runs the real program with a real kubectl against a small API server inside the test, once for
// each kubectl version. The fixture fills the server with pods, starts the program with the chosen
// kubectl first on its PATH, and saves a cluster whose id the later calls use. Tests then write
// log lines or cut streams on the server and wait for the effect in the program's output. Waiting
// shows only that lines arrived, so repeats and foreign lines are caught by a later look at
// everything collected. The long bound leaves room for a reconnect.
constexpr auto kReconnectBound = 60s;

struct Kubectl {
  // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
  const char* name;
  std::string dir;  // first on the host's PATH
};

std::string PrintToString(const Kubectl& k) { return k.name; }

class RealKubectl : public ::testing::TestWithParam<Kubectl> {
 protected:
  // An ASSERT that fails here keeps the test body from running, so the tests can rely on a saved
  // cluster and a valid cluster_id.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(GetParam().dir + "/kubectl"))
        << GetParam().dir << "/kubectl is missing: scripts/setup puts it there";
    // ns1 holds an ordinary pod, one whose annotation picks its second container, and one whose
    // name kubectl would read as an option. The pod in ns2 shows whether a listing keeps to its
    // namespace.
    api.set_pods(Json::parse(R"([
      {"namespace": "ns1", "name": "api-1", "labels": {"app": "api"}},
      {"namespace": "ns1", "name": "api-2", "containers": ["app", "sidecar"], "labels": {"app": "api"},
       "annotations": {"kubectl.kubernetes.io/default-container": "sidecar"}},
      {"namespace": "ns1", "name": "--kubeconfig=/tmp/x", "labels": {"app": "api"}},
      {"namespace": "ns2", "name": "db-1"}])"));
    // The chosen folder stands before /usr/bin, so its kubectl is found even when the system has
    // one of its own.
    journey = std::make_unique<Journey>("exit 99", std::map<std::string, std::string>{
                                                       {"PATH", GetParam().dir + ":/usr/bin:/bin"}});
    Json saved = journey->call("cluster:save", Json::array({{{"name", "test"}, {"cli", "kubectl"}, {"authMode", "context"},
                                                             {"kubeconfig", api.kubeconfig()}, {"context", "test"}},
                                                            nullptr}));
    ASSERT_TRUE(saved["ok"]) << saved;
    // The id is made by the program, so it is taken from the answer instead of being chosen here.
    cluster_id = saved["value"]["clusters"][0]["id"];
  }

  bool wait_lines_holding(const std::string& id, const std::vector<std::string>& wanted) {
    return journey->host->wait_for(
        [&](const std::vector<Json>& output) {
          // The lines are gathered anew from all output so far, so the wanted ones may be spread
          // over several events and come in any order. Extra or repeated lines do not make this
          // fail.
          auto lines = source_lines(output, id);
          return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
          });
        },
        kReconnectBound);
  }

  // Declared before the journey, so the server is destroyed after the program that talks to it.
  KubeApi api;
  std::unique_ptr<Journey> journey;
  std::string cluster_id;
};

TEST_P(RealKubectl, TestsTheClusterAndListsItsContextsNamespacesAndPods) {
  Json tested = journey->call("cluster:test", Json::array({cluster_id}));
  EXPECT_EQ(tested["value"], "Logged in as alice on " + api.server()) << tested;

  // Contexts are read from a kubeconfig path and not from a saved cluster, as the page needs them
  // before there is one.
  Json contexts = journey->call("discover:contexts", Json::array({"local", "kubectl", api.kubeconfig()}));
  EXPECT_EQ(contexts["value"], Json::parse(R"(["other","test"])")) << contexts;

  Json namespaces = journey->call("discover:namespaces", Json::array({cluster_id}));
  EXPECT_EQ(namespaces["value"], Json::parse(R"(["ns1","ns2"])")) << namespaces;

  Json pods = journey->call("discover:pods", Json::array({cluster_id, "ns1"}));
  ASSERT_TRUE(pods["ok"]) << pods;
  Lines names;
  for (const auto& pod : pods["value"]) names.push_back(pod["name"]);
  // Of the three pods in ns1 two are left: the one named like an option is dropped, and db-1
  // belongs to the other namespace.
  EXPECT_EQ(names, (Lines{"api-1", "api-2"})) << "a name that would be read as an option is not offered";
  EXPECT_EQ(pods["value"][1]["containers"], Json::parse(R"(["app","sidecar"])"));

  // Comes last, because the calls above need a valid login.
  api.expire_token();
  Json expired = journey->call("cluster:test", Json::array({cluster_id}));
  ASSERT_FALSE(expired["ok"]) << expired;
  EXPECT_NE(expired["error"].get<std::string>().find("The login token is missing or expired"), std::string::npos)
      << expired;
}

// A pod of two containers and none chosen reads the default one, with nothing of the tool's own
// in the lines; after a dropped stream no line comes twice, and none is lost.
TEST_P(RealKubectl, APodOfSeveralContainersStreamsItsDefaultOneAndResumesWithoutRepeats) {
  // This line goes to the container that is not the default; if it showed up, the exact comparison
  // at the end would fail.
  api.log("ns1", "api-2", "app", "from app");
  api.log("ns1", "api-2", "sidecar", "side 1");
  api.log("ns1", "api-2", "sidecar", "side 2");
  journey->start({{"id", "p"}, {"kind", "k8s"}, {"clusterId", cluster_id}, {"namespace", "ns1"}, {"pod", "api-2"}});
  ASSERT_TRUE(wait_lines_holding("p", {"side 1", "side 2"})) << ::testing::PrintToString(journey->statuses("p"));
  api.log("ns1", "api-2", "sidecar", "side 3");
  ASSERT_TRUE(wait_lines_holding("p", {"side 3"}));

  api.cut_streams();
  // Waiting for the status makes sure that the drop was noticed, so "side 4" can arrive only
  // through a new stream.
  ASSERT_TRUE(journey->wait_status("p", "reconnecting"));
  api.log("ns1", "api-2", "sidecar", "side 4");
  ASSERT_TRUE(wait_lines_holding("p", {"side 4"})) << ::testing::PrintToString(journey->statuses("p"));
  api.cut_streams();
  // Here nothing is awaited after the cut, so the line is written at about the moment of the drop,
  // where a resume could most easily lose it.
  api.log("ns1", "api-2", "sidecar", "side 5");
  ASSERT_TRUE(wait_lines_holding("p", {"side 5"})) << ::testing::PrintToString(journey->statuses("p"));

  Lines shown;
  for (const auto& line : journey->lines("p")) {
    // The program's own marker for a reconnect is left out, so that just the pod's lines are
    // compared.
    if (!line.starts_with("\u2500\u2500\u2500\u2500 reconnecting")) shown.push_back(line);
  }
  // The whole list is compared: a line sent twice after a resume or lost in a gap would change it.
  EXPECT_EQ(shown, (Lines{"side 1", "side 2", "side 3", "side 4", "side 5"}));
  for (const auto& status : journey->statuses("p")) {
    EXPECT_EQ(status.find("container name must be specified"), std::string::npos) << status;
  }
}

TEST_P(RealKubectl, APodWatchStreamsEveryPodOnceAndNeverAPodNamedLikeAnOption) {
  api.log("ns1", "api-1", "app", "one");
  api.log("ns1", "api-2", "sidecar", "two");
  // The selector matches all three pods of ns1, yet the status below has to count two, as the one
  // named like an option is left out.
  journey->start({{"id", "w"}, {"kind", "k8s"}, {"clusterId", cluster_id}, {"namespace", "ns1"}, {"selector", "app=api"}});
  ASSERT_TRUE(wait_lines_holding("w", {"[pod/api-1/app] one", "[pod/api-2/sidecar] two"}))
      << ::testing::PrintToString(journey->lines("w"));
  ASSERT_TRUE(journey->wait_status("w", "streaming:2 pods"));
  api.log("ns1", "api-2", "sidecar", "three");
  ASSERT_TRUE(wait_lines_holding("w", {"[pod/api-2/sidecar] three"}));
  for (const auto& line : journey->lines("w")) {
    EXPECT_TRUE(line.starts_with("[pod/api-")) << "only the pods' own lines: " << line;
  }
  // The status must not pass through a count of one, which would mean that the two pods were
  // announced one after the other.
  for (const auto& status : journey->statuses("w")) EXPECT_NE(status, "streaming:1 pod");
}

// A selector source read once cannot name a container per pod in one `logs -l` command: each
// pod shows its default container (its annotation's, else its first), nothing of the tool's own
// comes into the lines, and the source ends as a read ends.
TEST_P(RealKubectl, ASelectorReadOnceShowsEachPodsDefaultContainerAndEnds) {
  // Replaces the fixture's pods with the cases for choosing a container: a single one, two without
  // an annotation, where the first counts, and two with an annotation naming the second. The last
  // pod does not match the selector.
  api.set_pods(Json::parse(R"([
    {"namespace": "ns1", "name": "job-1", "labels": {"app": "job"}},
    {"namespace": "ns1", "name": "job-2", "containers": ["main", "helper"], "labels": {"app": "job"}},
    {"namespace": "ns1", "name": "job-3", "containers": ["main", "helper"], "labels": {"app": "job"},
     "annotations": {"kubectl.kubernetes.io/default-container": "helper"}},
    {"namespace": "ns1", "name": "other", "labels": {"app": "other"}}])"));
  api.log("ns1", "job-1", "app", "one");
  api.log("ns1", "job-2", "main", "two");
  api.log("ns1", "job-2", "helper", "not the default");
  api.log("ns1", "job-3", "main", "not the annotated one");
  api.log("ns1", "job-3", "helper", "three");
  api.log("ns1", "other", "app", "not selected");
  // The same expectations hold for a plain read and for one of the previous containers.
  const Json options[] = {{{"follow", false}}, {{"follow", false}, {"previous", true}}};
  int n = 0;
  for (const auto& option : options) {
    // Each read gets its own id, s1 and s2, so the lines and statuses of the first cannot be
    // counted for the second.
    std::string id = "s" + std::to_string(++n);
    Json spec{{"id", id}, {"kind", "k8s"}, {"clusterId", cluster_id}, {"namespace", "ns1"}, {"selector", "app=job"}};
    spec.update(option);
    journey->start(spec);
    // The lines are compared only after the end, when no more can come; a source that kept
    // following would fail here.
    ASSERT_TRUE(journey->wait_status(id, "ended")) << option << ::testing::PrintToString(journey->statuses(id));
    // A current kubectl reads the selected pods at once, so their lines come in any order.
    Lines lines = journey->lines(id);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"[pod/job-1/app] one", "[pod/job-2/main] two", "[pod/job-3/helper] three"})) << option;
    EXPECT_EQ(journey->statuses(id).back(), "ended:Stream ended") << option;
    for (const auto& status : journey->statuses(id)) {
      EXPECT_EQ(status.find("container name must be specified"), std::string::npos) << option << status;
    }
  }
}

TEST_P(RealKubectl, APodSourceRefusesAPodNamedLikeAnOption) {
  journey->start({{"id", "x"}, {"kind", "k8s"}, {"clusterId", cluster_id}, {"namespace", "ns1"},
                  {"pod", "--kubeconfig=/tmp/x"}, {"reconnect", false}});
  ASSERT_TRUE(journey->wait_status("x", "error"));
  EXPECT_EQ(journey->statuses("x").back(), "error:Not a valid pod name: \"--kubeconfig=/tmp/x\"");
}

// Runs every test of the fixture twice, and the name given here shows which kubectl a failure
// belongs to.
INSTANTIATE_TEST_SUITE_P(Versions, RealKubectl,
                         ::testing::Values(Kubectl{"Debian_1_20", kubectl_1_20_dir()}, Kubectl{"Current", "/usr/bin"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
