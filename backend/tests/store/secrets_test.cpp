/*
 * Tests how secrets are kept with the settings and how SecretProtector comes by its master key.
 * The Secrets tests build a store over a fake key source, one that works or one that is
 * unavailable. With a key, a secret is encrypted into the document under "owner:name"; without one
 * it goes to secret_cache and never reaches the document. The last test drives the protector
 * directly and counts the calls that reach its key source.
 */
#include "store/secrets.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "store/settings_document.h"
#include "store/support/fake_key_source.h"

namespace velmora::testing {
namespace {

// The document is completed first so that "secrets" exists, and the protector is prepared before
// any test writes a secret. The second argument says what to do when the keyring holds no key yet.
SettingsStore store_over(std::unique_ptr<MasterKeySource> source, AbsentKey absent = AbsentKey::create) {
  SettingsStore store;
  complete_settings(store.document);
  store.protector = std::make_shared<SecretProtector>(std::move(source));
  store.protector->prepare(absent);
  return store;
}

TEST(Secrets, AreStoredEncryptedAndReadBack) {
  SettingsStore store = store_over(std::make_unique<MemoryKeySource>());
  set_secret(store, "ssh-1", "password", "hunter2-secret");
  const Json& stored = store.document["secrets"]["ssh-1:password"];
  EXPECT_EQ(stored["v"], "ss-aesgcm1");
  EXPECT_TRUE(stored["enc"].is_string());
  // The whole serialised document is searched, so plain text left anywhere in it would be found.
  EXPECT_EQ(dump_json(store.document).find("hunter2"), std::string::npos);
  // With the cache empty, the read that follows can only succeed by decrypting the stored blob.
  EXPECT_TRUE(store.secret_cache.empty());
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), "hunter2-secret");
  EXPECT_EQ(read_secret(store, "ssh-1", "passphrase"), std::nullopt);

  set_secret(store, "ssh-1", "password", "second");
  EXPECT_EQ(store.document["secrets"].size(), 1u);
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), "second");
  // Setting an empty text is a removal: no entry for an empty secret stays behind.
  set_secret(store, "ssh-1", "password", "");
  EXPECT_FALSE(has_secret(store, "ssh-1", "password"));
  EXPECT_EQ(store.document["secrets"], Json::object());
}

TEST(Secrets, WithoutAKeyringTheyLiveInMemoryOnly) {
  SettingsStore store = store_over(std::make_unique<UnavailableKeySource>());
  set_secret(store, "ssh-1", "password", "pw");
  EXPECT_EQ(store.document["secrets"], Json::object());
  EXPECT_TRUE(has_secret(store, "ssh-1", "password"));
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), "pw");
  // A missing value removes the secret just as an empty one does, here from the cache.
  set_secret(store, "ssh-1", "password", std::nullopt);
  EXPECT_FALSE(has_secret(store, "ssh-1", "password"));
  EXPECT_TRUE(store.secret_cache.empty());
}

TEST(Secrets, DamagedOrForeignEntriesReadAsNoSecret) {
  SettingsStore store = store_over(std::make_unique<MemoryKeySource>());
  set_secret(store, "ssh-1", "password", "pw-value1");  // a 40-byte blob: its Base64 ends "=="
  Json good = store.document["secrets"]["ssh-1:password"];
  std::string blob = *base64_decode(good["enc"].get<std::string>());
  std::string flipped = blob;
  // Flipping the lowest bit of the last byte keeps the length and the Base64 valid, so only the
  // authentication check can reject it.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  std::string unpadded = good["enc"].get<std::string>();
  ASSERT_TRUE(unpadded.ends_with("=="));
  // 40 bytes make 13 full groups of three and one byte over, which is 56 Base64 characters with
  // two of padding; 54 remain.
  unpadded.erase(unpadded.size() - 2);
  struct Case {
    const char* name;
    Json entry;
  };
  const Case cases[] = {
      {"tag byte flipped", {{"enc", base64_encode(flipped)}, {"v", "ss-aesgcm1"}}},
      {"padding missing", {{"enc", unpadded}, {"v", "ss-aesgcm1"}}},
      {"another system's blob", {{"enc", base64_encode("\x01\x00\x00\x00\xd0\x8c\x9d\xdf")}, {"v", "dpapi"}}},
      {"enc not text", {{"enc", 5}}},
      {"no enc", {{"v", "ss-aesgcm1"}}},
      {"not an object", "text"},
  };
  // Each entry replaces the whole stored value. Reading must give nothing instead of throwing,
  // while has_secret looks only at whether the entry is there.
  for (const auto& c : cases) {
    store.document["secrets"]["ssh-1:password"] = c.entry;
    EXPECT_EQ(read_secret(store, "ssh-1", "password"), std::nullopt) << c.name;
    EXPECT_TRUE(has_secret(store, "ssh-1", "password")) << c.name << ": present, though unreadable";
  }
  // A blob copied to another entry does not decrypt: the entry's key is bound into it.
  store.document["secrets"]["ssh-2:password"] = good;
  EXPECT_EQ(read_secret(store, "ssh-2", "password"), std::nullopt);
  // The scheme name is not examined.
  good.erase("v");
  store.document["secrets"]["ssh-1:password"] = good;
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), "pw-value1");
}

TEST(Secrets, ASecretsValueOfAnotherKindReadsNothingAndIsRepairedByTheFirstWrite) {
  SettingsStore store = store_over(std::make_unique<MemoryKeySource>());
  // The array holds an object with the very key that is looked up, which shows that a list is not
  // searched.
  store.document["secrets"] = Json::array({Json{{"ssh-1:password", 1}}});
  EXPECT_FALSE(has_secret(store, "ssh-1", "password"));
  EXPECT_EQ(read_secret(store, "ssh-1", "password"), std::nullopt);
  // Nothing matches, yet the removal counts as a write and turns the list into an empty object.
  remove_secrets(store, "ssh-1");
  EXPECT_EQ(store.document["secrets"], Json::object());
}

TEST(Secrets, RemovingAnOwnersSecretsKeepsThoseOfLongerIds) {
  SettingsStore unavailable = store_over(std::make_unique<UnavailableKeySource>());
  SettingsStore available = store_over(std::make_unique<MemoryKeySource>());
  // Both stores run the same steps because the secrets lie in different places: in the cache for
  // one, in the document for the other.
  for (SettingsStore* store : {&unavailable, &available}) {
    set_secret(*store, "ssh-1", "password", "a");
    set_secret(*store, "ssh-1", "passphrase", "b");
    set_secret(*store, "ssh-1", "other", "c");
    // "ssh-12" begins with "ssh-1", so a removal that compared the id without the colon after it
    // would take this secret too.
    set_secret(*store, "ssh-12", "password", "d");
    remove_secrets(*store, "ssh-1");
    EXPECT_FALSE(has_secret(*store, "ssh-1", "password"));
    EXPECT_FALSE(has_secret(*store, "ssh-1", "passphrase"));
    EXPECT_FALSE(has_secret(*store, "ssh-1", "other"));
    EXPECT_EQ(read_secret(*store, "ssh-12", "password"), "d");
  }
}

TEST(SecretProtector, MakesAKeyOnlyWhenTheKeyringAnsweredThatNoneExists) {
  // The counter is shared because the source itself is moved into the protector, out of the test's
  // reach.
  auto stores = std::make_shared<std::atomic<int>>(0);
  SecretProtector unreachable(std::make_unique<UnavailableKeySource>(stores));
  unreachable.prepare(AbsentKey::create);
  EXPECT_FALSE(unreachable.can_encrypt());
  EXPECT_EQ(stores->load(), 0) << "a new key would replace the real one";

  auto shared = std::make_shared<MemoryKeySource::Shared>();
  SecretProtector first(std::make_unique<MemoryKeySource>(shared));
  // AbsentKey::leave only looks. The protector then reports that it could encrypt, but protect()
  // fails until a key has been made.
  first.prepare(AbsentKey::leave);
  EXPECT_TRUE(first.can_encrypt()) << "the keyring works and can take a key";
  EXPECT_EQ(shared->stores.load(), 0);
  EXPECT_FALSE(first.protect("x", "k").ok()) << "no key until one is made";
  first.prepare(AbsentKey::create);
  // The second call finds the key already in place and must not store another, which would make
  // earlier blobs unreadable.
  first.prepare(AbsentKey::create);
  EXPECT_EQ(shared->stores.load(), 1);
  auto blob = first.protect("secret", "k:password");
  ASSERT_TRUE(blob.ok());

  // A second protector over the same shared state plays the part of a later run of the program.
  SecretProtector second(std::make_unique<MemoryKeySource>(shared));
  second.prepare(AbsentKey::leave);
  EXPECT_EQ(second.unprotect(*blob, "k:password"), "secret");
  EXPECT_EQ(shared->stores.load(), 1);
  // The first protector looks once and reads its new key back once, the second looks once: three
  // in all, so its repeated prepare calls add no further lookup.
  EXPECT_EQ(shared->lookups.load(), 3) << "one lookup per run, plus the read-back of the new key";
}

}  // namespace
}  // namespace velmora::testing
