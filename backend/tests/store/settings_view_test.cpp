/*
 * Checks the view that build_settings_view derives from a store: secrets reduced to has-flags,
 * absent keys filled with defaults, and canEncrypt showing whether the key source works. Each test
 * gets its store from store_with, which needs a JSON text and a fake key source; secrets can be
 * set only after that.
 */
#include "store/settings_view.h"

#include <gtest/gtest.h>

#include "store/secrets.h"
#include "store/settings_document.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

SettingsStore store_with(const char* document, std::unique_ptr<MasterKeySource> source) {
  SettingsStore store;
  store.document = Json::parse(document);
  complete_settings(store.document);
  store.protector = std::make_shared<SecretProtector>(std::move(source));
  // An empty MemoryKeySource answers absent, so prepare is told to create a key.
  store.protector->prepare(AbsentKey::create);
  return store;
}

TEST(SettingsView, HoldsExactlyTheTenKeysWithFlagsAndNoSecrets) {
  SettingsStore store = store_with(R"({
    "sshProfiles": [{"id": "ssh-1", "hasPassword": true, "password": "leak"}, null, "odd", {"name": "no id"}],
    "clusters": [{"id": "k8s-1", "token": "leak"}],
    "mine": {"hidden": true}
  })", std::make_unique<MemoryKeySource>());
  // The flags must follow these stored secrets, not the document: ssh-1 claims hasPassword but
  // gets only a passphrase, so the view says false and true.
  set_secret(store, "ssh-1", "passphrase", "pp");
  set_secret(store, "k8s-1", "token", "tk");
  Json view = build_settings_view(store);
  EXPECT_EQ(view, Json::parse(R"({
    "sshProfiles": [
      {"id": "ssh-1", "hasPassword": false, "hasPassphrase": true},
      {"hasPassword": false, "hasPassphrase": false},
      "odd",
      {"name": "no id", "hasPassword": false, "hasPassphrase": false}
    ],
    "clusters": [{"id": "k8s-1", "hasToken": true}],
    "highlightRules": null, "filterPresets": [], "favorites": [], "knownHosts": {}, "tools": {},
    "ui": {}, "session": null, "canEncrypt": true
  })"));
  EXPECT_EQ(store.document["sshProfiles"][0]["hasPassword"], true) << "the stored profile is not changed";
}

TEST(SettingsView, SaysWhenNothingCanBeProtected) {
  SettingsStore store = store_with("{}", std::make_unique<UnavailableKeySource>());
  EXPECT_EQ(build_settings_view(store)["canEncrypt"], false);
}

}  // namespace
}  // namespace velmora::testing
