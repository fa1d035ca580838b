/*
 * Checks the short summary made of each pod in a listing, and how the raw tool output is read
 * before that. Missing or odd fields must give nulls, zeros or empty lists, so that one strange
 * pod does not spoil the list.
 */
#include "discovery/pod_summary.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Json summary(const std::string& pod) { return summarize_pods(Json::array({Json::parse(pod)}))[0]; }

TEST(SummarizePods, CountsReadyContainersAndRestarts) {
  // The total in "1/2" comes from the spec's containers and the ready count from the statuses.
  // Restarts are summed, 2 + 3 = 5, and a nameless container stays in the list as null.
  Json pod = summary(R"({"metadata":{"name":"api-1","labels":{"app":"api"},"creationTimestamp":"2024-03-01T10:00:00Z"},
      "spec":{"containers":[{"name":"x"},{"image":"nameless"}]},
      "status":{"phase":"Running","containerStatuses":[{"ready":true,"restartCount":2},{"ready":false,"restartCount":3}]}})");
  EXPECT_EQ(pod, Json::parse(R"({"name":"api-1","phase":"Running","ready":"1/2","restarts":5,"containers":["x",null],
      "labels":{"app":"api"},"created":"2024-03-01T10:00:00Z"})"));
}

TEST(SummarizePods, OddShapesGiveNullsZerosAndEmptyLists) {
  // Only a JSON true counts as ready and only whole numbers as restarts. Sums stop at the 64-bit
  // limits instead of wrapping, and a count too large for a signed 64-bit value adds nothing,
  // which leaves 4 in that case.
  const struct {
    const char* pod;
    const char* ready;
    std::int64_t restarts;
  } cases[] = {
      {R"({"spec":{"containers":[{},{}]}})", "0/2", 0},
      {R"({"status":{"containerStatuses":[{"ready":"true","restartCount":1.5},{"restartCount":"3"},7]}})", "0/0", 0},
      {R"({"status":{"containerStatuses":[{"restartCount":9223372036854775807},{"restartCount":9223372036854775806}]}})",
       "0/0", INT64_MAX},
      {R"({"status":{"containerStatuses":[{"restartCount":-9223372036854775807},{"restartCount":-5}]}})", "0/0",
       INT64_MIN},
      {R"({"status":{"containerStatuses":[{"restartCount":18446744073709551615},{"restartCount":4}]}})", "0/0", 4},
      {R"("not a pod")", "0/0", 0},
  };
  for (const auto& c : cases) {
    Json pod = summary(c.pod);
    EXPECT_EQ(pod["ready"], c.ready) << c.pod;
    EXPECT_EQ(pod["restarts"], c.restarts) << c.pod;
    EXPECT_EQ(pod["phase"], nullptr) << c.pod;
    EXPECT_EQ(pod["labels"], nullptr) << c.pod;
  }
  EXPECT_EQ(summary(R"({})")["containers"], Json::array());
}

TEST(SummarizePodList, ListsWithoutItemsAreEmptyAndNonJsonIsAnError) {
  // Any valid JSON is accepted, and without an array of items it simply lists no pods.
  for (const char* output : {"null", "[]", "{}", R"({"items":null})", R"({"items":{"a":1}})",
                             R"({"apiVersion":"v1","items":[],"kind":"List","metadata":{"resourceVersion":""}})"}) {
    auto pods = summarize_pod_list(output);
    ASSERT_TRUE(pods) << output;
    EXPECT_EQ(*pods, Json::array()) << output;
  }
  // Empty output, cut-off JSON and text after the value are errors; only the fixed start of the
  // message is compared, as the column varies.
  for (const char* output : {"", "{\"items\":[", "{} x"}) {
    auto pods = summarize_pod_list(output);
    ASSERT_FALSE(pods) << output;
    EXPECT_TRUE(pods.error().text().starts_with("Unexpected output from oc: parse error at line 1, column "))
        << pods.error().text();
  }
  EXPECT_EQ(summarize_pod_list(R"( {"items":[{"metadata":{"name":"a"}}]} )")->size(), 1u);
}

}  // namespace
}  // namespace velmora
