/*
 * Checks the helpers that keep the JSON settings document in shape: filling in keys, editing lists
 * of entries by id and making new ids. The inputs mix in nulls, scalars, entries without an id and
 * unknown keys, to show what is replaced and what has to survive.
 */
#include "store/settings_document.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(CompleteSettings, FillsMissingAndScalarKeysAndKeepsCollectionsOfEitherKind) {
  // A collection key that holds null, a number, a text or a boolean gets its default. An object or
  // a list stays even if it is the other kind, as "clusters" and "secrets" show. "session" keeps
  // its 5, and the unknown "mine" is left alone.
  Json document = Json::parse(R"({
    "sshProfiles": null, "clusters": {}, "filterPresets": "x", "favorites": 3,
    "knownHosts": "text", "secrets": [], "tools": true, "session": 5, "highlightRules": null,
    "mine": {"kept": 1}
  })");
  complete_settings(document);
  EXPECT_EQ(document, Json::parse(R"({
    "sshProfiles": [], "clusters": {}, "filterPresets": [], "favorites": [],
    "knownHosts": {}, "secrets": [], "tools": {}, "ui": {}, "session": 5, "highlightRules": null,
    "mine": {"kept": 1}
  })"));

  Json empty = Json::object();
  complete_settings(empty);
  EXPECT_EQ(empty, Json::parse(R"({
    "sshProfiles": [], "clusters": [], "filterPresets": [], "favorites": [],
    "knownHosts": {}, "secrets": {}, "tools": {}, "ui": {}, "session": null, "highlightRules": null
  })"));
}

TEST(ProfileLists, UpsertReplacesTheFirstMatchAndRemoveTakesEveryMatch) {
  SettingsStore store;
  store.document = Json::parse(R"({"sshProfiles": [{"id": "a", "n": 1}, "text", 7, {"id": "a", "n": 2}, {"id": "b"}]})");
  // The new entry takes the place of the first "a"; the later one with n 2 and the items that are
  // not objects keep their positions.
  upsert_by_id(store, "sshProfiles", Json{{"id", "a"}, {"n", 3}});
  EXPECT_EQ(store.document["sshProfiles"],
            Json::parse(R"([{"id": "a", "n": 3}, "text", 7, {"id": "a", "n": 2}, {"id": "b"}])"));
  // No entry has this id, so it is appended at the end.
  upsert_by_id(store, "sshProfiles", Json{{"id", "c"}});
  EXPECT_EQ(store.document["sshProfiles"].back(), (Json{{"id", "c"}}));

  remove_by_id(store, "sshProfiles", "a");
  EXPECT_EQ(store.document["sshProfiles"], Json::parse(R"(["text", 7, {"id": "b"}, {"id": "c"}])"));

  EXPECT_EQ(find_by_id(store.document, "sshProfiles", "b"), (Json{{"id", "b"}}));
  // Ids are compared with their case.
  EXPECT_EQ(find_by_id(store.document, "sshProfiles", "B"), std::nullopt);
  // This document was never completed, so "clusters" is missing altogether, which reads like a
  // list without a match.
  EXPECT_EQ(find_by_id(store.document, "clusters", "b"), std::nullopt);
}

TEST(ProfileLists, AValueThatIsNoListBecomesOne) {
  SettingsStore store;
  store.document = Json::parse(R"({"clusters": {"id": "x"}})");
  // Reading treats the object as an empty list. The first upsert then replaces it, and the old
  // content is not carried over.
  EXPECT_EQ(get_list(store.document, "clusters"), Json::array());
  upsert_by_id(store, "clusters", Json{{"id", "k"}});
  EXPECT_EQ(store.document["clusters"], Json::parse(R"([{"id": "k"}])"));
  // An item without a text id counts as having the empty id, which only an entry with the
  // empty text as its id matches.
  upsert_by_id(store, "clusters", Json{{"name", "first"}});
  upsert_by_id(store, "clusters", Json{{"id", ""}, {"name", "second"}});
  // The number 5 counts as the empty id, so this replaces "second", whose id is the empty text.
  // "first" has no id at all and was matched by neither upsert, which is why it is still there.
  upsert_by_id(store, "clusters", Json{{"id", 5}, {"name", "third"}});
  EXPECT_EQ(store.document["clusters"],
            Json::parse(R"([{"id": "k"}, {"name": "first"}, {"id": 5, "name": "third"}])"));
}

TEST(NewProfileId, IsThePrefixAndEightLowerCaseHexDigits) {
  std::string id = new_profile_id("k8s");
  // Three characters of prefix, the dash and eight digits make 12; the digit check below starts at
  // index 4, past the dash.
  ASSERT_EQ(id.size(), 12u);
  EXPECT_TRUE(id.starts_with("k8s-"));
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
  EXPECT_NE(new_profile_id("ssh"), new_profile_id("ssh"));
}

}  // namespace
}  // namespace velmora
