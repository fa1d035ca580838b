#include "sources/source_request.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ReadSourceSpec, TakesEachKeyByItsTypeAndDefaultsTheRest) {
  const struct {
    Json page;  // every one of kind "file"
    SourceSpec want;
  } cases[] = {
      {Json::object(), {}},
      {{{"host", "ssh-1"}, {"path", "/a"}, {"command", "ls"}, {"container", "web"}, {"clusterId", "k8s-1"},
        {"namespace", "prod"}, {"pod", "p"}, {"selector", "app=x"}, {"since", "1h"}},
       {.host = "ssh-1", .path = "/a", .command = "ls", .container = "web", .cluster_id = "k8s-1",
        .pod_namespace = "prod", .pod = "p", .selector = "app=x", .since = "1h"}},
      // Texts that are empty or of another type are absent.
      {{{"host", ""}, {"path", 5}, {"command", Json::array({"ls"})}, {"container", true}, {"clusterId", nullptr},
        {"namespace", ""}, {"since", 60}},
       {}},
      {{{"host", " "}}, {.host = " "}},
      {{{"tail", -3}, {"tailLines", 2.7}}, {.tail = -3, .tail_lines = 2}},
      {{{"tail", "5"}, {"tailLines", nullptr}}, {}},
      {{{"follow", false}, {"reconnect", false}, {"stripAnsi", false}, {"previous", true}, {"timestamps", true},
        {"allContainers", true}, {"prefix", true}},
       {.follow = false, .reconnect = false, .strip_ansi = false, .previous = true, .timestamps = true,
        .all_containers = true, .prefix = true}},
      // Only JSON true and false count.
      {{{"follow", "false"}, {"reconnect", 0}, {"stripAnsi", nullptr}, {"previous", 1}, {"timestamps", "true"},
        {"allContainers", Json::array({true})}, {"prefix", "yes"}},
       {}},
      // Keys it does not read change nothing.
      {{{"label", "My log"}, {"id", "s-1"}}, {}},
  };
  for (const auto& c : cases) {
    Json page = c.page;
    page["kind"] = "file";
    auto read = read_source_spec(page);
    ASSERT_TRUE(read) << page;
    EXPECT_EQ(*read, c.want) << page;
  }
}

TEST(ReadSourceSpec, KnowsFourKindsByTheirExactText) {
  struct Case {
    Json page;
    std::optional<SourceKind> kind;
    std::string error;
  };
  const Case cases[] = {
      {Json{{"kind", "file"}}, SourceKind::file, ""},
      {Json{{"kind", "docker"}}, SourceKind::docker, ""},
      {Json{{"kind", "k8s"}}, SourceKind::k8s, ""},
      {Json{{"kind", "command"}}, SourceKind::command, ""},
      {Json{{"kind", "ftp"}}, std::nullopt, "Unsupported source kind: \"ftp\""},
      {Json{{"kind", "File"}}, std::nullopt, "Unsupported source kind: \"File\""},
      {Json{{"kind", " k8s"}}, std::nullopt, "Unsupported source kind: \" k8s\""},
      {Json::object(), std::nullopt, "Unsupported source kind: \"\""},
      {Json{{"kind", 3}}, std::nullopt, "Unsupported source kind: \"\""},
      {Json{{"kind", ""}}, std::nullopt, "Unsupported source kind: \"\""},
      {Json::array({"kind", "file"}), std::nullopt, "Unsupported source kind: \"\""},
  };
  for (const auto& c : cases) {
    auto read = read_source_spec(c.page);
    if (c.kind) {
      ASSERT_TRUE(read) << c.page;
      EXPECT_EQ(read->kind, *c.kind) << c.page;
    } else {
      ASSERT_FALSE(read) << c.page;
      EXPECT_EQ(read.error().text(), c.error) << c.page;
    }
  }
}

TEST(ReadSourceSpec, TheIdIsItsTextOrTheEmptyId) {
  EXPECT_EQ(read_source_id(Json{{"id", "s-1"}}), "s-1");
  for (const Json& page : {Json::object(), Json{{"id", ""}}, Json{{"id", 7}}, Json(nullptr)}) {
    EXPECT_EQ(read_source_id(page), "") << page;
  }
}

}  // namespace
}  // namespace velmora
