/*
 * Exercises the bridge through which SSH code reaches the application: profiles, secrets, trusted
 * host keys and questions to the user. Most tests change the state through channels or the locked
 * settings document and read it back through the bridge. Questions go the other way: a prompt
 * event leaves through the shell, and a later `prompt_reply` with the same id completes the
 * waiting coroutine. The last test uses a bridge whose application has ended.
 */
#include "lib/app_host_bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/support/app_fixture.h"
#include "ssh/support/async_test.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

HostBridge& bridge_of(AppFixture& app) { return app.state->ssh_context()->bridge(); }

std::optional<std::string> secret_of(AppFixture& app, std::string id, std::string kind) {
  return run_task(app.runtime, bridge_of(app).get_secret(std::move(id), std::move(kind)));
}

// Waits until the key has been dealt with, so the next line of a test sees the result; get() also
// rethrows an exception from the coroutine.
void trust(AppFixture& app, std::string host_port, std::string fingerprint) {
  asio::co_spawn(app.runtime.io(), bridge_of(app).save_known_host(std::move(host_port), std::move(fingerprint)),
                 asio::use_future)
      .get();
}

// Returns at once with a future, because the test itself has to supply the reply the coroutine
// waits for.
std::future<Json> ask(AppFixture& app, std::string kind, Json payload) {
  return asio::co_spawn(app.runtime.io(), bridge_of(app).ask_user(std::move(kind), std::move(payload)),
                        asio::use_future);
}

TEST(HostBridge, ReadsProfilesSecretsAndKnownHosts) {
  AppFixture app;
  app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}, {"host", "h"}}, Json{{"password", "pw"}}}));
  auto profile = bridge_of(app).get_profile("ssh-1");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->host, "h");
  profile->host = "changed";
  EXPECT_EQ(bridge_of(app).get_profile("ssh-1")->host, "h") << "an independent copy";
  EXPECT_FALSE(bridge_of(app).get_profile("ssh-2"));
  EXPECT_EQ(secret_of(app, "ssh-1", "password"), "pw");
  EXPECT_EQ(secret_of(app, "ssh-1", "passphrase"), std::nullopt);

  EXPECT_EQ(bridge_of(app).get_known_host("h:22"), std::nullopt);
  trust(app, "h:22", "SHA256:old");
  trust(app, "g:22", "SHA256:g");
  // The second key for h:22 replaces the first, and the entry for g:22 stays, both in memory and
  // in the file.
  trust(app, "h:22", "SHA256:new");
  EXPECT_EQ(bridge_of(app).get_known_host("h:22"), "SHA256:new");
  EXPECT_EQ(Json::parse(read_file(app.settings_path))["knownHosts"],
            (Json{{"g:22", "SHA256:g"}, {"h:22", "SHA256:new"}}));
}

// The sources of a host that wait to connect again learn of a trusted key or a saved profile.
TEST(HostBridge, ATrustedKeyOrASavedProfileSignalsTheProfilesHost) {
  AppFixture app;
  app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}, {"host", "h"}}, Json::object()}));
  app.call("ssh:save", Json::array({Json{{"id", "ssh-2"}, {"host", "g"}, {"port", 2222}}, Json::object()}));
  // The watches are taken after both profiles are saved, so those first saves cannot be mistaken
  // for the expected signals.
  auto key_watch = app.state->ssh_host_signals.watch("ssh-1");
  auto save_watch = app.state->ssh_host_signals.watch("ssh-2");
  auto by_key = asio::co_spawn(app.runtime.io(), key_watch.changed(), asio::use_future);
  auto by_save = asio::co_spawn(app.runtime.io(), save_watch.changed(), asio::use_future);
  // Profile ssh-1 names no port, yet a key for h:22 concerns it, so port 22 is assumed.
  trust(app, "h:22", "SHA256:h");
  EXPECT_EQ(by_key.wait_for(10s), std::future_status::ready) << "a key trusted for the profile's host";
  // The profile is saved with the same content as before: the act of saving signals, whether or
  // not a value changed.
  app.call("ssh:save", Json::array({Json{{"id", "ssh-2"}, {"host", "g"}, {"port", 2222}}, Json::object()}));
  EXPECT_EQ(by_save.wait_for(10s), std::future_status::ready) << "the profile saved";
}

TEST(HostBridge, AStoredPasswordIsReadOnlyOnceTheKeyringAnswered) {
  auto keyring = std::make_shared<MemoryKeySource::Shared>();
  std::promise<void> answer;
  std::shared_future<void> gate = answer.get_future().share();
  AppFixture app(FixtureOptions{.make_key_source = [&] { return std::make_unique<GatedKeySource>(keyring, gate); }});
  {
    auto store = app.state->settings_store.lock();
    store->document["sshProfiles"] = Json::array({Json{{"id", "ssh-1"}}});
    store->document["secrets"] = secrets_stored_earlier(keyring, "ssh-1", "password", "stored-pw");
  }
  // The read is started without waiting for it. Waiting here would block for good, since the gate
  // opens two lines further down.
  Started<std::optional<std::string>> read(app.runtime, bridge_of(app).get_secret("ssh-1", "password"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  answer.set_value();
  EXPECT_EQ(read.get(), "stored-pw") << "not nothing, which would make the login ask or fail";
}

TEST(HostBridge, AKnownHostsListBecomesAnObjectAndAFailedSaveStillTrustsTheKeyForTheRun) {
  AppFixture app;
  {
    auto store = app.state->settings_store.lock();
    // A list where an object belongs yields no key on lookup, and the next trusted key replaces
    // it, so "odd" is gone from the file.
    store->document["knownHosts"] = Json::array({"odd"});
  }
  EXPECT_EQ(bridge_of(app).get_known_host("odd"), std::nullopt);
  trust(app, "g:22", "SHA256:g");
  EXPECT_EQ(Json::parse(read_file(app.settings_path))["knownHosts"], (Json{{"g:22", "SHA256:g"}}));

  std::filesystem::remove(app.settings_path);
  // A folder at the settings path makes writing fail while the application keeps running.
  std::filesystem::create_directory(app.settings_path);  // saves fail: EISDIR
  trust(app, "h:22", "SHA256:k");
  EXPECT_EQ(bridge_of(app).get_known_host("h:22"), "SHA256:k");
  // The key for h:22 is trusted in memory only, so the settings view, which follows the file, does
  // not show it.
  EXPECT_EQ(app.call("settings:get").value["knownHosts"], (Json{{"g:22", "SHA256:g"}})) << "the view is the file";
  // Forgetting must also be saved; when that fails the key stays trusted, and the same call
  // succeeds once the folder is gone.
  EXPECT_FALSE(app.call("ssh:forgetHostKey", Json::array({"h:22"})).ok);
  EXPECT_EQ(bridge_of(app).get_known_host("h:22"), "SHA256:k") << "a failed forget changes nothing";

  std::filesystem::remove(app.settings_path);  // saves work again
  ASSERT_TRUE(app.call("ssh:forgetHostKey", Json::array({"h:22"})).ok);
  EXPECT_EQ(bridge_of(app).get_known_host("h:22"), std::nullopt);
}

TEST(HostBridge, AskUserSendsOnePromptEventAndWaitsForItsReply) {
  AppFixture app;
  // The payload brings a `reqId` and a `kind` of its own; the event checked below carries the
  // bridge's values in their place.
  auto answer = ask(app, "password", Json{{"title", "SSH login"}, {"message", "Password:"}, {"reqId", "mine"},
                                          {"kind", "mine"}, {"echo", false}});
  auto events = app.shell->wait_for_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "prompt");
  const Json& payload = events[0].payload;
  std::string id = payload["reqId"];
  // The id has the form of a random UUID: 36 characters, the version digit 4 at index 14 and one
  // of 8, 9, a or b at index 19.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  EXPECT_EQ(payload["kind"], "password");
  EXPECT_EQ(dump_json(payload), dump_json(Json{{"echo", false}, {"kind", "password"}, {"message", "Password:"},
                                               {"reqId", id}, {"title", "SSH login"}}))
      << "members in sorted order";
  EXPECT_EQ(app.state->pending_prompts.size(), 1u);

  app.invoke("no value", "prompt_reply", Json{{"reqId", id}});
  EXPECT_FALSE(app.answers.answer("no value").ok);
  EXPECT_EQ(app.state->pending_prompts.size(), 1u) << "a rejected reply leaves the question waiting";

  // Both replies come from another thread, one after the other. The first completes the question
  // and removes it; the second finds nothing waiting and is answered with null, its value ignored.
  std::thread page([&] {
    app.invoke("reply", "prompt_reply", Json{{"reqId", id}, {"value", ""}});
    app.invoke("again", "prompt_reply", Json{{"reqId", id}, {"value", "late"}});
  });
  page.join();
  // An empty text must stay distinct from null, which is what a dropped question gives.
  EXPECT_EQ(answer.get(), "") << "the empty text is an answer";
  EXPECT_EQ(app.answers.answer("again").value, nullptr);
  EXPECT_EQ(app.state->pending_prompts.size(), 0u);
}

TEST(HostBridge, DroppingPromptsAnswersEveryWaiterWithNull) {
  AppFixture app;
  auto first = ask(app, "hostkey", Json{{"danger", true}});
  auto second = ask(app, "passphrase", Json::object());
  // Both questions must be pending before the page is unloaded, or there would be nothing to drop
  // and the futures would wait on.
  app.shell->wait_for_events(2);
  ASSERT_EQ(app.state->pending_prompts.size(), 2u);
  on_page_unloaded(*app.state);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
  EXPECT_EQ(app.state->pending_prompts.size(), 0u);
}

TEST(HostBridge, OnceTheApplicationIsGoneReadsAnswerNothingAndQuestionsNull) {
  // The bridge's coroutines need a runtime that still exists after the fixture and its own runtime
  // are destroyed.
  Runtime runtime(2, 1);
  std::shared_ptr<HostBridge> bridge;
  {
    AppFixture app;
    bridge = std::make_shared<AppHostBridge>(app.state);
  }
  EXPECT_FALSE(bridge->get_profile("ssh-1"));
  EXPECT_FALSE(run_task(runtime, bridge->get_secret("ssh-1", "password")));
  EXPECT_FALSE(bridge->get_known_host("h:22"));
  // Saving a key with no application left has to finish quietly; get() would rethrow an exception
  // and fail the test.
  asio::co_spawn(runtime.io(), bridge->save_known_host("h:22", "x"), asio::use_future).get();
  EXPECT_EQ(asio::co_spawn(runtime.io(), bridge->ask_user("password", Json::object()), asio::use_future).get(),
            nullptr);
}

}  // namespace
}  // namespace velmora::testing
