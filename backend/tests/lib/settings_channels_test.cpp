/*
 * Drives the settings channels by name through a whole application and checks two views of each
 * outcome: the settings document in the answer, and the JSON left on disk. Most tests build their
 * own AppFixture, so each starts with an empty temporary folder and no saved settings. The answer
 * carries computed flags such as hasPassword, while the file holds profiles without them and
 * secrets under separate keys. Several tests depend on call order, because each save builds on the
 * state the previous one left. Failures are provoked by putting a directory where the settings
 * file belongs.
 */
#include "lib/settings_channels.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/support/event_bound.h"
#include "lib/cluster_resolution.h"
#include "lib/support/app_fixture.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Reads the file afresh on each use, so a check against it proves what was written and not merely
// what is held in memory. The file must already exist, so call this only after a save that
// succeeded.
Json saved_document(const AppFixture& app) { return Json::parse(read_file(app.settings_path)); }

TEST(SettingsChannels, PatchSetsOnlyThePageKeysEachReplacedWhole) {
  AppFixture app;
  // Gives "ui" two members first. The next patch sends an empty "ui", and the expected result is
  // an empty object: a merge would have kept theme and size.
  ASSERT_TRUE(app.call("settings:patch", Json::array({Json{{"ui", {{"theme", "dark"}, {"size", 3}}}}})).ok);
  // The first four keys are taken as they come, even null. The last four are ignored: sshProfiles
  // and knownHosts stay empty in the answer, secrets stays empty in the file, and the unknown key
  // "mine" never reaches it.
  Answer answer = app.call("settings:patch", Json::array({Json::parse(R"({
    "ui": {}, "highlightRules": null, "session": {"tabs": []}, "tools": {"oc": "/opt/oc"},
    "sshProfiles": [{"id": "sneaky"}], "secrets": {"x": 1}, "knownHosts": {"h:22": "x"}, "mine": 1
  })")}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["ui"], Json::object());
  EXPECT_EQ(answer.value["highlightRules"], nullptr);
  EXPECT_EQ(answer.value["session"], (Json{{"tabs", Json::array()}}));
  EXPECT_EQ(answer.value["tools"], (Json{{"oc", "/opt/oc"}}));
  EXPECT_EQ(answer.value["sshProfiles"], Json::array());
  EXPECT_EQ(answer.value["knownHosts"], Json::object());
  Json document = saved_document(app);
  EXPECT_EQ(document["secrets"], Json::object());
  EXPECT_FALSE(document.contains("mine"));
}

TEST(SettingsChannels, APatchWithoutMembersStillSaves) {
  // Three patches that are not objects, and one whose only key is refused. A fresh app per round
  // means the file can exist only because this very call wrote it, with "ui" at its default of an
  // empty object.
  for (Json patch : {Json::array(), Json("text"), Json(nullptr), Json{{"sshProfiles", Json::array()}}}) {
    AppFixture app;
    Answer answer = app.call("settings:patch", Json::array({patch}));
    EXPECT_TRUE(answer.ok) << patch;
    EXPECT_TRUE(std::filesystem::exists(app.settings_path)) << patch;
    EXPECT_EQ(saved_document(app)["ui"], Json::object()) << patch;
  }
}

TEST(SettingsChannels, SshSaveGivesANewIdAndASecondSaveReplacesTheEntry) {
  AppFixture app;
  Answer first = app.call("ssh:save", Json::array({Json{{"name", "web"}, {"hasPassword", true}}}));
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.value["sshProfiles"].size(), 1u);
  std::string id = first.value["sshProfiles"][0]["id"];
  // The prefix "ssh-" takes 4 characters, which leaves 8 for the generated part, 12 in all.
  EXPECT_TRUE(id.starts_with("ssh-") && id.size() == 12) << id;
  // The profile claimed hasPassword true, but the flag is worked out from the stored secrets, and
  // none was passed.
  EXPECT_EQ(first.value["sshProfiles"][0]["hasPassword"], false);

  // Sending the id back makes this an update, so the list still has one entry. Without the id it
  // would be saved as another new profile.
  Answer second = app.call("ssh:save", Json::array({Json{{"id", id}, {"name", "web2"}}}));
  ASSERT_EQ(second.value["sshProfiles"].size(), 1u);
  EXPECT_EQ(second.value["sshProfiles"][0]["name"], "web2");
  EXPECT_FALSE(saved_document(app)["sshProfiles"][0].contains("hasPassword"));

  // A profile that is not an object does not fail the call. The last entry of the list must still
  // carry a usable id.
  for (Json odd : {Json(nullptr), Json::array({1}), Json("text"), Json(5)}) {
    Answer answer = app.call("ssh:save", Json::array({odd}));
    ASSERT_TRUE(answer.ok) << odd;
    EXPECT_TRUE(answer.value["sshProfiles"].back()["id"].get<std::string>().starts_with("ssh-")) << odd;
  }
}

// The steps share one profile and run in order, each starting from the secrets the one before
// left. Text sets a secret, null removes it, and anything else keeps it. After the first step sets
// both, four steps leave (true, true), then the nulls give (false, true) and finally (false,
// false).
TEST(SettingsChannels, TheSecretsArgumentSetsRemovesOrKeepsEachKind) {
  AppFixture app;
  std::string id = "ssh-00000001";
  Json profile = {{"id", id}};
  auto flags = [&](Json secrets) {
    Json args = Json::array({profile});
    // A discarded value stands for leaving the second argument out, which differs from passing
    // null or an empty object.
    if (!secrets.is_discarded()) args.push_back(secrets);
    Answer answer = app.call("ssh:save", args);
    EXPECT_TRUE(answer.ok) << answer.error;
    const Json& entry = answer.value["sshProfiles"][0];
    return std::pair<bool, bool>(entry["hasPassword"], entry["hasPassphrase"]);
  };
  EXPECT_EQ(flags(Json{{"password", "pw"}, {"passphrase", "pp"}}), std::pair(true, true));
  EXPECT_EQ(flags(Json{{"password", ""}, {"passphrase", 5}}), std::pair(true, true));
  EXPECT_EQ(flags(Json{{"password", true}, {"passphrase", Json::array()}}), std::pair(true, true));
  EXPECT_EQ(flags(Json(Json::value_t::discarded)), std::pair(true, true)) << "no second argument";
  EXPECT_EQ(flags(Json::array({nullptr})), std::pair(true, true)) << "a secrets list changes nothing";
  EXPECT_EQ(flags(Json{{"password", nullptr}}), std::pair(false, true));
  EXPECT_EQ(flags(Json{{"passphrase", nullptr}}), std::pair(false, false));
}

TEST(SettingsChannels, SecretsInsideAnSshProfileAreNeverStored) {
  AppFixture app;
  Answer answer = app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}, {"password", "in-profile-pw"},
                                                         {"passphrase", "in-profile-pp"}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["sshProfiles"][0]["hasPassword"], false) << "only the secrets argument sets a secret";
  EXPECT_EQ(answer.value["sshProfiles"][0]["hasPassphrase"], false);
  std::string file = read_file(app.settings_path);
  EXPECT_EQ(file.find("in-profile"), std::string::npos) << file;
  // Comparing the whole entry shows that neither the secrets nor the computed flags were written,
  // only the id.
  EXPECT_EQ(saved_document(app)["sshProfiles"][0], (Json{{"id", "ssh-1"}}));
}

// The profile and the second argument both carry a token. hasToken becomes true because of the
// second one; the one inside the profile is dropped, and neither text may appear readable in the
// file.
TEST(SettingsChannels, AClusterTokenIsOnlyEverASecret) {
  AppFixture app;
  Answer answer = app.call("cluster:save", Json::array({Json{{"name", "c"}, {"token", "in-profile"}, {"hasToken", true}},
                                                        Json{{"token", "typed"}}}));
  ASSERT_TRUE(answer.ok) << answer.error;
  const Json& entry = answer.value["clusters"][0];
  EXPECT_TRUE(entry["id"].get<std::string>().starts_with("k8s-"));
  EXPECT_EQ(entry["hasToken"], true);
  std::string file = read_file(app.settings_path);
  EXPECT_EQ(file.find("in-profile"), std::string::npos);
  EXPECT_EQ(file.find("typed"), std::string::npos);
  EXPECT_FALSE(saved_document(app)["clusters"][0].contains("hasToken"));
}

TEST(SettingsChannels, DeletingRemovesTheProfileAndEveryOneOfItsSecrets) {
  AppFixture app;
  app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}}, Json{{"password", "a"}, {"passphrase", "b"}}}));
  // The id "ssh-12" begins with "ssh-1". Secrets are keyed as id, colon, kind, so deleting "ssh-1"
  // must not match on the bare prefix, or it would take "ssh-12:password" along.
  app.call("ssh:save", Json::array({Json{{"id", "ssh-12"}}, Json{{"password", "c"}}}));
  Answer answer = app.call("ssh:delete", Json::array({"ssh-1"}));
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.value["sshProfiles"].size(), 1u);
  EXPECT_EQ(answer.value["sshProfiles"][0]["hasPassword"], true);
  Json secrets = saved_document(app)["secrets"];
  EXPECT_EQ(secrets.size(), 1u);
  EXPECT_TRUE(secrets.contains("ssh-12:password"));
  // Deleting an unknown id, or passing no id at all, counts as success.
  EXPECT_TRUE(app.call("ssh:delete", Json::array({"unknown"})).ok);
  EXPECT_TRUE(app.call("cluster:delete").ok);
}

TEST(SettingsChannels, ForgettingAHostKeyLeavesAnObject) {
  AppFixture app;
  Answer answer = app.call("ssh:forgetHostKey", Json::array({"h:22"}));
  // With no host key saved yet, the answer still has an empty object and not null.
  EXPECT_EQ(answer.value["knownHosts"], Json::object());
  for (auto [host_port, fingerprint] : {std::pair("h:22", "SHA256:a"), std::pair("g:22", "SHA256:b")}) {
    // Host keys are stored through the SSH bridge, not through a settings channel. Waiting on the
    // future makes sure each key is saved before the next step asks to forget one.
    asio::co_spawn(app.runtime.io(), app.state->ssh_context()->bridge().save_known_host(host_port, fingerprint),
                   asio::use_future)
        .get();
  }
  answer = app.call("ssh:forgetHostKey", Json::array({"h:22"}));
  EXPECT_EQ(answer.value["knownHosts"], (Json{{"g:22", "SHA256:b"}}));
  EXPECT_EQ(saved_document(app)["knownHosts"], (Json{{"g:22", "SHA256:b"}}));
}

TEST(SettingsChannels, ClusterSavesAndDeletesWakeItsWatchersAndSshSavesDoNot) {
  AppFixture app;
  std::atomic<int> wakes{0};
  auto subscription = std::make_shared<ClusterSubscription>(watch_cluster(*app.state, "k8s-1"));
  auto watch = [&, subscription]() -> Task<void> {
    for (;;) {
      co_await subscription->changed();
      ++wakes;
    }
  };
  asio::co_spawn(app.runtime.io(), watch(), asio::detached);
  // The SSH profile deliberately has the watched cluster's id, so only the kind of profile can
  // explain why no wake follows.
  app.call("ssh:save", Json::array({Json{{"id", "k8s-1"}}}));
  app.call("settings:get");
  EXPECT_EQ(wakes.load(), 0);
  app.call("cluster:save", Json::array({Json{{"id", "k8s-1"}}}));
  // The counter rises on a runtime thread, so the test polls for it. The exact comparison
  // afterwards then rules out a second wake for the same change.
  testing::eventually([&] { return wakes.load() >= 1; });
  EXPECT_EQ(wakes.load(), 1);
  app.call("cluster:delete", Json::array({"k8s-1"}));
  testing::eventually([&] { return wakes.load() >= 2; });
  EXPECT_EQ(wakes.load(), 2);
}

TEST(SettingsChannels, AFailedSaveRejectsTheCallAndChangesNothing) {
  AppFixture app;
  ASSERT_TRUE(app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}, {"host", "old"}}, Json{{"password", "a"}}})).ok);
  ASSERT_TRUE(app.call("cluster:save", Json::array({Json{{"id", "k8s-1"}}})).ok);
  // A snapshot of the full settings view. Every failing call below is compared with it, so a
  // change made in memory before the write and not undone would show.
  const Json before = app.call("settings:get").value;
  auto ssh = app.state->ssh_context();
  ssh->cache_credential("ssh-1:password", "typed");
  std::filesystem::remove(app.settings_path);
  std::filesystem::create_directory(app.settings_path);  // the rename fails: EISDIR
  const std::string expected = "Couldn't save " + app.settings_path + ": Is a directory";
  struct Case {
    const char* channel;
    Json args;
  };
  // Covers adding, changing and deleting, with and without secrets. Forgetting "h:22" fails too
  // although no such key is saved, because the channel saves even when nothing was removed.
  const Case cases[] = {
      {"settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})},
      {"ssh:save", Json::array({Json{{"name", "new"}}})},
      {"ssh:save", Json::array({Json{{"id", "ssh-1"}, {"host", "new"}}, Json{{"password", nullptr}}})},
      {"ssh:delete", Json::array({"ssh-1"})},
      {"cluster:save", Json::array({Json{{"name", "new"}}, Json{{"token", "t"}}})},
      {"cluster:delete", Json::array({"k8s-1"})},
      {"ssh:forgetHostKey", Json::array({"h:22"})},
  };
  for (const auto& c : cases) {
    Answer answer = app.call(c.channel, c.args);
    EXPECT_FALSE(answer.ok) << c.channel;
    EXPECT_EQ(answer.error, expected) << c.channel;
    EXPECT_EQ(app.call("settings:get").value, before) << c.channel << ": memory is as it was";
  }
  EXPECT_EQ(ssh->cached_credential("ssh-1:password"), "typed") << "nothing changed: the sessions stay";

  // Saves work again: one retry of the new profile adds it once, and the view is the file.
  std::filesystem::remove(app.settings_path);
  Answer retried = app.call("ssh:save", Json::array({Json{{"name", "new"}}}));
  ASSERT_TRUE(retried.ok) << retried.error;
  // One entry is ssh-1 and the other is the retried profile. Had the failed attempt above left its
  // profile in memory, there would be three.
  EXPECT_EQ(retried.value["sshProfiles"].size(), 2u);
  Json document = saved_document(app);
  ASSERT_EQ(document["sshProfiles"].size(), 2u);
  EXPECT_EQ(retried.value["sshProfiles"][1]["id"], document["sshProfiles"][1]["id"]);
  // The host is still "old": the rejected update to "new" must not slip into the file with the
  // next successful save.
  EXPECT_EQ(document["sshProfiles"][0], (Json{{"host", "old"}, {"id", "ssh-1"}}));
  EXPECT_TRUE(document["secrets"].contains("ssh-1:password"));
  ASSERT_TRUE(app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}}})).ok);
  EXPECT_EQ(ssh->cached_credential("ssh-1:password"), std::nullopt) << "a saved change drops the sessions";
}

// The key source is unavailable here, so the password cannot rest on a master key. If the failed
// call had left "pw" behind in memory, the later save without secrets would report hasPassword as
// true.
TEST(SettingsChannels, AFailedSaveLeavesTheSecretCacheAsItWas) {
  AppFixture app(FixtureOptions{.make_key_source = [] { return std::make_unique<UnavailableKeySource>(); }});
  // Creates the parent folders and a directory at the path of the file itself, which makes the
  // save fail.
  std::filesystem::create_directories(app.settings_path);
  EXPECT_FALSE(app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}}, Json{{"password", "pw"}}})).ok);
  std::filesystem::remove(app.settings_path);
  Answer saved = app.call("ssh:save", Json::array({Json{{"id", "ssh-1"}}}));
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.value["sshProfiles"][0]["hasPassword"], false);
}

TEST(SettingsChannels, ASettingsFileThatIsALinkStaysOne) {
  AppFixture app;
  // The data folder has to exist before a link can be placed in it.
  std::filesystem::create_directories(app.data_folder);
  const std::string target = app.dir.file("elsewhere.json");
  write_file(target, "{}");
  std::filesystem::create_symlink(target, app.settings_path);
  ASSERT_TRUE(app.call("settings:patch", Json::array({Json{{"ui", {{"a", 1}}}}})).ok);
  // Renaming a new file over the path would replace the link with a plain file. The save has to
  // reach the target, which is read directly below.
  EXPECT_TRUE(std::filesystem::is_symlink(app.settings_path));
  EXPECT_EQ(Json::parse(read_file(target))["ui"], (Json{{"a", 1}}));
}

}  // namespace
}  // namespace velmora::testing
