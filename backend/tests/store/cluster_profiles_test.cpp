/*
 * Feeds small JSON entries to read_cluster_profile and compares the result with the expected
 * profile, member by member. A member that is missing, empty or of the wrong type reads as its
 * default and does not spoil the rest of the entry.
 */
#include "store/cluster_profiles.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// How each member of a settings entry reads, the defaults and the wrong types included.
TEST(ReadClusterProfile, ReadsEachMemberByItsRule) {
  // Each row names only the members that differ from a default ClusterProfile. The others are
  // compared as well, so a value that lands in the wrong member fails the row.
  struct Case {
    const char* entry;
    ClusterProfile want;
  };
  // "cli" has to match exactly: another case, a trailing space or a path leaves the default. An
  // unknown "authMode" text becomes ClusterAuth::other instead, so "Token" is not taken for
  // "token". Other texts keep their spaces, as " dev " shows. A "token" in the entry is ignored,
  // and the last row still expects an empty member.
  const Case cases[] = {
      {R"({})", {}},
      {R"([])", {}},
      {R"({"cli":"kubectl"})", {.tool = ClusterTool::kubectl, .program = "kubectl"}},
      {R"({"cli":"Kubectl"})", {}},
      {R"({"cli":"kubectl "})", {}},
      {R"({"cli":"/opt/kubectl"})", {}},
      {R"({"authMode":"current"})", {}},
      {R"({"authMode":""})", {}},
      {R"({"authMode":5})", {}},
      {R"({"authMode":"token"})", {.auth = ClusterAuth::token}},
      {R"({"authMode":"Token"})", {.auth = ClusterAuth::other}},
      {R"({"authMode":"context"})", {.auth = ClusterAuth::other}},
      {R"({"via":"ssh-1"})", {.host = "ssh-1"}},
      {R"({"via":""})", {}},
      {R"({"via":7})", {}},
      {R"({"kubeconfig":"/my configs/k.yaml","context":" dev ","server":"https://api:6443"})",
       {.kubeconfig = "/my configs/k.yaml", .context = " dev ", .server = "https://api:6443"}},
      {R"({"kubeconfig":"","context":null,"server":["https://api"]})", {}},
      {R"({"insecure":true})", {.insecure = true}},
      {R"({"insecure":"true"})", {}},
      {R"({"insecure":1})", {}},
      {R"({"insecure":false})", {}},
      {R"({"token":"hand-written","authMode":"token"})", {.auth = ClusterAuth::token}},
  };
  for (const auto& c : cases) {
    ClusterProfile read = read_cluster_profile(Json::parse(c.entry));
    EXPECT_EQ(read.tool, c.want.tool) << c.entry;
    EXPECT_EQ(read.auth, c.want.auth) << c.entry;
    EXPECT_EQ(read.host, c.want.host) << c.entry;
    EXPECT_EQ(read.kubeconfig, c.want.kubeconfig) << c.entry;
    EXPECT_EQ(read.context, c.want.context) << c.entry;
    EXPECT_EQ(read.server, c.want.server) << c.entry;
    EXPECT_EQ(read.insecure, c.want.insecure) << c.entry;
    EXPECT_EQ(read.token, c.want.token) << c.entry;
    EXPECT_EQ(read.program, c.want.program) << c.entry;
  }
}

}  // namespace
}  // namespace velmora
