/*
 * Saves cluster profiles through the application's own channels, then checks what resolving them
 * yields: the token, the host and the program. The first two tests work inside one living
 * AppFixture. The last keeps a resolver past the end of its application, so it runs on a Runtime
 * of its own.
 */
#include "lib/cluster_resolution.h"

#include <gtest/gtest.h>

#include "lib/support/app_fixture.h"
#include "ssh/support/async_test.h"

namespace velmora::testing {
namespace {

std::optional<ClusterProfile> resolve(AppFixture& app, std::string id) {
  return run_task(app.runtime, resolve_cluster(*app.state, std::move(id)));
}

TEST(ResolveCluster, AttachesTheStoredTokenOnlyInTokenMode) {
  AppFixture app;
  app.call("cluster:save", Json::array({Json{{"id", "k8s-t"}, {"authMode", "token"}, {"server", "https://a"}},
                                        Json{{"token", "tok"}}}));
  app.call("cluster:save", Json::array({Json{{"id", "k8s-c"}, {"authMode", "context"}}, Json{{"token", "tok"}}}));
  {
    // The scope gives the store lock back before the calls below, which depend on the same
    // settings.
    auto store = app.state->settings_store.lock();
    // A hand-edited file may hold a token member: it never counts.
    store->document["clusters"][1]["token"] = "hand-written";
  }
  auto token_mode = resolve(app, "k8s-t");
  ASSERT_TRUE(token_mode);
  EXPECT_EQ(token_mode->token, "tok");
  auto context_mode = resolve(app, "k8s-c");
  ASSERT_TRUE(context_mode);
  EXPECT_FALSE(context_mode->token);
  // The stored token is still on record here, so it is the context mode, not a missing secret,
  // that leaves the resolved profile without one.
  EXPECT_EQ(app.call("settings:get").value["clusters"][1]["hasToken"], true);
}

TEST(ResolveCluster, ResolvesTheProgramForTheHost) {
  AppFixture app;
  app.call("settings:patch", Json::array({Json{{"tools", {{"kubectl", "/opt/kubectl"}}}}}));
  app.call("cluster:save", Json::array({Json{{"id", "k8s-1"}, {"cli", "kubectl"}}}));
  app.call("cluster:save", Json::array({Json{{"id", "k8s-2"}, {"cli", "kubectl"}, {"via", "ssh-1"}}}));
  auto local = resolve(app, "k8s-1");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->host, "local");
  EXPECT_EQ(local->program, "/opt/kubectl");
  auto remote = resolve(app, "k8s-2");
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->host, "ssh-1");
  // The configured path belongs to this machine; a profile reached via another host gets the bare
  // program name instead.
  EXPECT_EQ(remote->program, "kubectl");
  EXPECT_FALSE(resolve(app, "k8s-none"));
}

TEST(ClusterResolver, LooksUpAfreshAndHoldsTheStateOnlyWeakly) {
  auto app = std::make_unique<AppFixture>();
  Runtime runtime(1, 1);  // outlives the application
  ClusterResolver make = make_cluster_resolver(app->state, "k8s-1");
  auto resolver = [&] { return run_task(runtime, make()); };
  EXPECT_FALSE(resolver());
  app->call("cluster:save", Json::array({Json{{"id", "k8s-1"}, {"server", "https://first"}}}));
  EXPECT_EQ(resolver()->server, "https://first");
  app->call("cluster:delete", Json::array({"k8s-1"}));
  EXPECT_FALSE(resolver());
  app->call("cluster:save", Json::array({Json{{"id", "k8s-1"}, {"server", "https://again"}}}));
  EXPECT_EQ(resolver()->server, "https://again");
  // The resolver factory is still alive when the fixture goes, so an expired pointer proves that
  // it owns no share of the state.
  std::weak_ptr<AppState> gone = app->state;
  app.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(resolver());
}

}  // namespace
}  // namespace velmora::testing
