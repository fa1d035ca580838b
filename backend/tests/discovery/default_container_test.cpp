/*
 * Checks which container is used when the user names none, for a single pod and for each pod of a
 * listing. It also covers recognising kubectl's demand for a container name and the text shown
 * when a container's state explains the end of a stream.
 */
#include "discovery/default_container.h"

#include <gtest/gtest.h>

#include "discovery/container_state.h"

namespace velmora {
namespace {

TEST(DefaultContainer, IsTheAnnotatedOneElseTheFirst) {
  // The annotation counts only if it names a container the pod has: "gone" falls back to "app".
  // Containers without a name are skipped, so "second" is picked although it is not first. Odd
  // shapes give no name and no error.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"spec":{"containers":[{"name":"app"},{"name":"sidecar"}]}})", "app"},
      {R"({"metadata":{"annotations":{"kubectl.kubernetes.io/default-container":"sidecar"}},
           "spec":{"containers":[{"name":"app"},{"name":"sidecar"}]}})", "sidecar"},
      {R"({"metadata":{"annotations":{"kubectl.kubernetes.io/default-container":"gone"}},
           "spec":{"containers":[{"name":"app"},{"name":"sidecar"}]}})", "app"},
      {R"({"spec":{"containers":[{"image":"x"},{"name":"second"}]}})", "second"},
      {R"({"spec":{"containers":[]}})", std::nullopt},
      {R"({"spec":{"containers":{"name":"app"}}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& [pod, chosen] : cases) EXPECT_EQ(default_container(Json::parse(pod)), chosen) << pod;
}

// The pods a selector picks, in the listing's order; a name that would be read as an option and a
// pod without containers are left out.
TEST(DefaultContainer, OfEverySelectedPod) {
  // Five items go in and two come out. The name beginning with dashes would reach kubectl as an
  // option, and the item without metadata has no name to use.
  auto pods = default_containers_of(R"({"items":[
      {"metadata":{"name":"api-2","annotations":{"kubectl.kubernetes.io/default-container":"sidecar"}},
       "spec":{"containers":[{"name":"app"},{"name":"sidecar"}]}},
      {"metadata":{"name":"--kubeconfig=/tmp/x"},"spec":{"containers":[{"name":"app"}]}},
      {"metadata":{"name":"empty"},"spec":{"containers":[]}},
      {"spec":{"containers":[{"name":"app"}]}},
      {"metadata":{"name":"api-1"},"spec":{"containers":[{"name":"app"},{"name":"sidecar"}]}}]})");
  ASSERT_TRUE(pods);
  EXPECT_EQ(*pods, (std::vector<PodContainer>{{"api-2", "sidecar"}, {"api-1", "app"}}));
  // JSON without items is an empty selection, whereas output that is not JSON is an error.
  EXPECT_EQ(default_containers_of(R"({"kind":"PodList"})").value(), std::vector<PodContainer>{});
  EXPECT_FALSE(default_containers_of("error: not json"));
}

TEST(DefaultContainer, KnowsKubectlsDemandForAName) {
  EXPECT_TRUE(asks_for_container("error: a container name must be specified for pod api-2, choose one of: [app sidecar]"));
  EXPECT_FALSE(asks_for_container("error: You must be logged in to the server (Unauthorized)"));
}

TEST(ContainerState, SaysWhyAStreamEnded) {
  // A running container or an unknown, empty state gives no text, so the end of the stream is not
  // blamed on the container.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"running", std::nullopt},       {"", std::nullopt},
      {"exited", "Container web stopped"}, {"dead", "Container web stopped"},
      {"created", "Container web is not started"}, {"paused", "Container web is paused"},
  };
  for (const auto& [state, text] : cases) EXPECT_EQ(container_state_text("web", state), text) << state;
}

}  // namespace
}  // namespace velmora
