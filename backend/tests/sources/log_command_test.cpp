/*
 * Builds command lines for docker, oc and kubectl from a source description and its run inputs,
 * and compares them word for word without starting a tool. The large table covers how the inputs
 * override the description: a resume time, a cluster profile, forced timestamps, or one pod picked
 * from a label selector. The later tests cover refusals, where the builder returns an error
 * instead of a command.
 */
#include "sources/log_command.h"

#include <gtest/gtest.h>

#include "sources/support/request_of.h"

namespace velmora {
namespace {

using testing::spec_of;

// Joins the words with blanks for easy comparison and shows an empty word as ''. A blank inside a
// word looks like a separator here, so word boundaries need their own check.
std::string joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& arg : argv) text += (text.empty() ? "" : " ") + (arg.empty() ? "''" : arg);
  return text;
}

TEST(LogCommand, BuildsTheToolCommandLines) {
  const ClusterProfile kubectl_context{
      .tool = ClusterTool::kubectl, .kubeconfig = "/k/my config", .context = "dev", .program = "kubectl"};
  // The row using this profile also passes a kubeconfig path, and only that path appears in the
  // command. The token must stay out because other users can often read a process's arguments.
  const ClusterProfile token_profile{
      .server = "https://api:6443", .insecure = true, .token = "sha256~secret"};
  // The time to resume from. It replaces both the tail count and the relative start: tail 500 with
  // since 1h becomes --since or --since-time with this value alone.
  const std::string R = "2025-12-16T14:03:27Z";
  // Docker turns a negative or absent tail into "all", while the cluster tools get -5 as given and
  // -1 when it is absent. A selector wins over a pod, and all containers over one; either adds
  // --prefix, even where prefix is false. Names follow "--", so "--privileged" is read as a
  // container. OnePod swaps the selector for its pod and may name another container;
  // PodHistory::whole also drops the tail and start limits. Other kinds give an empty command.
  const struct {
    const char* spec;
    LogCommandInputs inputs;
    std::string command;
  } cases[] = {
      {R"({"kind":"docker","container":"web","tail":500})", {}, "docker logs -f --tail 500 -- web"},
      {R"({"kind":"docker","container":"web","tail":500,"since":"1h"})", {std::nullopt, std::nullopt, R, ""},
       "docker logs -f --since " + R + " -- web"},
      {R"({"kind":"docker","container":"web","since":"1h","timestamps":true,"follow":false})", {},
       "docker logs --tail all --since 1h -t -- web"},
      {R"({"kind":"docker","container":"web","tail":-3})", {"/opt/bin/docker", std::nullopt, std::nullopt, ""},
       "/opt/bin/docker logs -f --tail all -- web"},
      {R"({"kind":"docker"})", {}, "docker logs -f --tail all -- ''"},
      {R"({"kind":"docker","container":"--privileged"})", {}, "docker logs -f --tail all -- --privileged"},
      {R"({"kind":"docker","container":"web"})", {std::nullopt, std::nullopt, R, "", true},
       "docker logs -f --since " + R + " -t -- web"},
      {R"({"kind":"k8s","pod":"api-1","namespace":"prod","follow":false})", {}, "oc logs -n prod --tail=-1 -- api-1"},
      {R"({"kind":"k8s","pod":"api-1","tail":-5,"since":"10m","container":"app","prefix":true})",
       {std::nullopt, kubectl_context, std::nullopt, ""},
       "kubectl --kubeconfig /k/my config --context dev logs -f --tail=-5 --since=10m -c app --prefix -- api-1"},
      {R"({"kind":"k8s","selector":"app=api","allContainers":true,"container":"x","pod":"p"})", {},
       "oc logs -f --tail=-1 -l app=api --prefix --max-log-requests=50 --all-containers"},
      {R"({"kind":"k8s","selector":"app=api","container":"x"})", {},
       "oc logs -f --tail=-1 -l app=api --prefix --max-log-requests=50 -c x"},
      {R"({"kind":"k8s","pod":"p","allContainers":true,"prefix":false,"previous":true,"timestamps":true,"tail":20})",
       {std::nullopt, std::nullopt, R, ""},
       "oc logs -f --since-time=" + R + " --previous --timestamps --all-containers --prefix -- p"},
      {R"({"kind":"k8s","pod":"p","container":"app"})", {std::nullopt, std::nullopt, R, "", true},
       "oc logs -f --since-time=" + R + " --timestamps -c app -- p"},
      {R"({"kind":"k8s","selector":"app=api"})", {std::nullopt, std::nullopt, std::nullopt, "", true},
       "oc logs -f --tail=-1 --timestamps -l app=api --prefix --max-log-requests=50"},
      {R"({"kind":"k8s","pod":"p"})", {std::nullopt, token_profile, std::nullopt, "/run/kube-1.json"},
       "oc --kubeconfig /run/kube-1.json logs -f --tail=-1 -- p"},
      // One pod of a source by label selector: the pod instead of the selector, its lines prefixed.
      {R"({"kind":"k8s","selector":"app=api","container":"x","tail":5,"since":"1h"})",
       {std::nullopt, std::nullopt, std::nullopt, "", false, OnePod{"api-1"}},
       "oc logs -f --tail=5 --since=1h -c x --prefix -- api-1"},
      {R"({"kind":"k8s","selector":"app=api","container":"x","tail":5,"since":"1h"})",
       {std::nullopt, std::nullopt, std::nullopt, "", false, OnePod{"api-1", "side", PodHistory::whole}},
       "oc logs -f --tail=-1 -c side --prefix -- api-1"},
      {R"({"kind":"k8s","selector":"app=api","allContainers":true,"tail":5})",
       {std::nullopt, std::nullopt, R, "", false, OnePod{"api-1", std::nullopt, PodHistory::whole}},
       "oc logs -f --since-time=" + R + " --all-containers --prefix -- api-1"},
      {R"({"kind":"command","command":"ls"})", {}, ""},
      {R"({"kind":"file","path":"/a"})", {}, ""},
  };
  for (const auto& c : cases) {
    auto argv = build_log_command(spec_of(Json::parse(c.spec)), c.inputs);
    // Kinds without a log tool also pass here: their empty list is a success, not an error.
    ASSERT_TRUE(argv) << c.spec;
    EXPECT_EQ(joined(*argv), c.command) << c.spec;
    for (const auto& arg : *argv) EXPECT_EQ(arg.find("secret"), std::string::npos) << "no token in argv";
  }
  auto kubeconfig_path_element = build_log_command(spec_of(Json::parse(R"({"kind":"k8s","pod":"p"})")),
                                                   {std::nullopt, kubectl_context, std::nullopt, ""});
  // Element 2 follows the program and --kubeconfig. The joined text would look the same if the
  // path had been split in two.
  EXPECT_EQ((*kubeconfig_path_element)[2], "/k/my config") << "a path with blanks stays one element";
}

TEST(LogCommand, APodNameThatIsNoPodNameIsRefused) {
  // These are two names that look like options, an empty one, one with a capital and one with a
  // blank.
  for (const char* pod : {"--kubeconfig=/tmp/x", "-f", "", "Web", "a b"}) {
    Json spec{{"kind", "k8s"}, {"pod", pod}};
    auto argv = build_log_command(spec_of(spec), {});
    ASSERT_FALSE(argv) << pod;
    EXPECT_EQ(argv.error().text(), std::string("Not a valid pod name: \"") + pod + "\"");
    LogCommandInputs one_pod;
    // The same name now arrives as a pod picked from a selector. That is a second way into the
    // command, so it needs the same check.
    one_pod.one_pod = OnePod{pod};
    auto listed = build_log_command(spec_of(Json{{"kind", "k8s"}, {"selector", "app=api"}}), one_pod);
    ASSERT_FALSE(listed) << pod << " of a selector";
  }
}

TEST(LogCommand, TokenProfileWithoutServerIsRefused) {
  // A kubeconfig path is given as well, so the refusal comes from the missing server and not from
  // a missing file.
  auto argv = build_log_command(spec_of(Json::parse(R"({"kind":"k8s","pod":"p"})")),
                                {std::nullopt, ClusterProfile{.token = "t"}, std::nullopt, "/x"});
  ASSERT_FALSE(argv);
  EXPECT_EQ(argv.error().text(), "The cluster has a token but no API server");
}

}  // namespace
}  // namespace velmora
