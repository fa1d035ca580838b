/*
 * Checks how a pasted login is applied: by running oc login, or by storing a token profile, and
 * what each way produces.
 */
#include "discovery/cluster_login.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ChooseLoginWay, OnlyTheToolsOwnOcLoginRunsOcLogin) {
  // An absent, empty or non-text mode counts as current. Only the exact "kubectl" rules out oc
  // login, so "Kubectl" still takes it, while "Current" is not the current mode.
  const std::pair<const char*, LoginWay> cases[] = {
      {R"({})", LoginWay::cli},
      {R"({"authMode":"current","cli":"oc"})", LoginWay::cli},
      {R"({"authMode":"","cli":"Kubectl"})", LoginWay::cli},
      {R"({"authMode":5})", LoginWay::cli},
      {R"({"authMode":"current","cli":"kubectl"})", LoginWay::token},
      {R"({"authMode":"Current"})", LoginWay::token},
      {R"({"authMode":"context","cli":"oc"})", LoginWay::token},
      {R"({"authMode":"token"})", LoginWay::token},
  };
  for (const auto& [entry, way] : cases) {
    EXPECT_EQ(choose_login_way(read_cluster_profile(Json::parse(entry))), way) << entry;
  }
}

TEST(TokenLoginProfile, KeepsOnlyWhatATokenProfileUses) {
  Json profile = Json::parse(R"({"id":"k8s-1","name":"n","via":"ssh-1","authMode":"context","kubeconfig":"/k",
                                 "context":"c","insecure":true,"token":"hand-written","own":1})");
  // The old kubeconfig, context and token are dropped, the argument false replaces the stored
  // insecure, and the unknown key "own" survives.
  EXPECT_EQ(token_login_profile(profile, "https://s", false),
            Json::parse(R"({"id":"k8s-1","name":"n","via":"ssh-1","authMode":"token","server":"https://s",
                            "insecure":false,"own":1})"));
  EXPECT_EQ(cli_login_argv("/opt/oc", "t", "s", true),
            (std::vector<std::string>{"/opt/oc", "login", "--token=t", "--server=s", "--insecure-skip-tls-verify=true"}));
}

}  // namespace
}  // namespace velmora
