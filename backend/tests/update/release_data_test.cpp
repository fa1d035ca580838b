/*
 * Feeds hand-written release documents to read_release_data and compares the fields or the exact
 * error text it returns. No server or file is involved: each case is a string plus the base URL
 * that installers must lie below. The cases pin down the order of the checks (JSON, version,
 * installer URL, checksum), so a document with several faults reports the first one. Most
 * documents come from one helper and differ from a good one in a single value, which ties each
 * failure to that value.
 */
#include "update/release_data.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The trailing slash matters: the tests append file names and subfolders directly to this text.
const std::string kBase = "https://dl.velmora.example/velmora/";
const std::string kName = "Velmora-9.9.9-linux-x86_64-setup.run";
// Sixty-four lower-case hex digits, the length of a SHA-256 digest. The failing cases below
// shorten it, lengthen it or swap a digit.
const std::string kSum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A release document whose installer URL is `url` and whose checksum table is `sums`.
std::string document(const std::string& url, const Json& sums) {
  // The table is plain Json and not a map, so a case can also pass a bare string or a number where
  // the checksums belong.
  return dump_json(Json{{"version", "9.9.9"}, {"installer", url}, {"sha256", sums}});
}

// The version keeps its "v" and "-rc1", and the URL keeps its "linux/" folder, which file_name
// drops. The checksum is the exception: its mixed-case digits come back in lower case. An entry
// for another file with a value of the wrong type, and an unknown field, do not make the document
// fail.
TEST(ReadReleaseData, ReturnsTheFieldsAsTheDocumentHoldsThem) {
  std::string body = dump_json(Json{{"version", "v2.3.0-rc1"},
                                    {"installer", kBase + "linux/" + kName},
                                    {"sha256", {{kName, "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef"},
                                                {"other-setup.run", 5}}},
                                    {"published", "2026-12-01T10:00:00Z"},
                                    {"extra", {1, 2}}});
  auto release = read_release_data(body, kBase);
  ASSERT_TRUE(release.ok()) << release.error().text();
  EXPECT_EQ(release->version, "v2.3.0-rc1");
  EXPECT_EQ(release->installer_url, kBase + "linux/" + kName);
  EXPECT_EQ(release->file_name, kName);
  EXPECT_EQ(release->sha256, kSum);
  EXPECT_EQ(release->published, std::optional<std::string>("2026-12-01T10:00:00Z"));
}

TEST(ReadReleaseData, KeepsPublishedOnlyWhenItIsAString) {
  struct Case {
    Json published;
    std::optional<std::string> expected;
    // What release_published_value gives for the field: a string stays as it is, even an empty
    // one, and a missing value becomes JSON null.
    Json page_value;
  } cases[] = {
      {"", std::string(), ""},
      {"soon", std::string("soon"), "soon"},
      {nullptr, std::nullopt, nullptr},
      {20261201, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    Json doc = parse_json(document(kBase + kName, {{kName, kSum}})).value();
    // A date of the wrong type is dropped, not reported: 20261201 as a number leaves published
    // empty while the rest of the release is still returned.
    doc["published"] = c.published;
    auto release = read_release_data(dump_json(doc), kBase);
    ASSERT_TRUE(release.ok()) << release.error().text();
    EXPECT_EQ(release->published, c.expected) << c.published.dump();
    EXPECT_EQ(release_published_value(release->published), c.page_value);
  }
  auto absent = read_release_data(document(kBase + kName, {{kName, kSum}}), kBase);
  EXPECT_EQ(absent->published, std::nullopt);
}

// The cases follow the order of the checks. {"version": 2} also lacks an installer and a checksum,
// yet only the version is reported. An empty string counts as present but unexpected, while a
// wrong type counts as absent. Checksum names are matched by exact case, so an entry ending in
// ".RUN" does not serve a file ending in ".run".
TEST(ReadReleaseData, GivesTheFirstFailureInTheDocumentsOwnWords) {
  struct Case {
    std::string body;
    std::string error;  // exact, or the start of it when it ends in "…"
  } cases[] = {
      {"", "The release data isn't valid JSON: parse error at line 1, column 1…"},
      {"{\"version\": \"1.0.0\"", "The release data isn't valid JSON: …"},
      {"{} {}", "The release data isn't valid JSON: …"},
      {std::string(600, '[') + std::string(600, ']'), "The release data isn't valid JSON: The JSON text is nested more…"},
      {"[]", "The release data has no version"},
      {"\"1.2.3\"", "The release data has no version"},
      {"7", "The release data has no version"},
      {"{\"version\": 2}", "The release data has no version"},
      {"{\"version\": \"\"}", "The release data has an unexpected version: "},
      {"{\"version\": \"2.0\"}", "The release data has an unexpected version: 2.0"},
      {"{\"version\": \"2.0.0\"}", "The release data has no installer"},
      {"{\"version\": \"2.0.0\", \"installer\": [\"x\"]}", "The release data has no installer"},
      {"{\"version\": \"2.0.0\", \"installer\": \"\"}", "The release data points to an unexpected installer: "},
      {document(kBase + kName, Json::object()), "The release data has no checksum for " + kName},
      {document(kBase + kName, {{"Velmora-9.9.9-linux-x86_64-setup.RUN", kSum}}), "The release data has no checksum for " + kName},
      {document(kBase + kName, {{kName, kSum.substr(1)}}), "The release data has no checksum for " + kName},
      {document(kBase + kName, {{kName, kSum + "0"}}), "The release data has no checksum for " + kName},
      {document(kBase + kName, {{kName, "g" + kSum.substr(1)}}), "The release data has no checksum for " + kName},
      {document(kBase + kName, {{kName, 12345}}), "The release data has no checksum for " + kName},
      {document(kBase + kName, kSum), "The release data has no checksum for " + kName},
      {dump_json(Json{{"version", "9.9.9"}, {"installer", kBase + kName}}), "The release data has no checksum for " + kName},
  };
  for (const auto& c : cases) {
    auto release = read_release_data(c.body, kBase);
    // The message shows just the first 80 bytes, because the nesting case is 1200 brackets long.
    ASSERT_FALSE(release.ok()) << c.body.substr(0, 80);
    std::string text = release.error().text();
    if (c.error.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so its size is measured; cutting one byte would
      // leave half a character in the expected text.
      std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
  }
}

// Subfolders below the base are allowed, and "-setup.run" alone is the shortest accepted name. The
// base is compared as text, so a different case in the scheme or host, a port or a user name is
// refused even where a URL parser might see the same host. Dot segments, empty segments, queries,
// fragments and percent escapes are refused too.
TEST(ReadReleaseData, AcceptsOnlyInstallersBelowTheBaseWithAPlainSetupName) {
  std::string accepted[] = {
      kBase + kName,
      kBase + "linux/x86_64/" + kName,
      kBase + "-setup.run",
      kBase + "a.b_c-D-setup.run",
  };
  for (const auto& url : accepted) {
    // The checksum is filed under whatever follows the last slash, so a missing checksum cannot be
    // the reason for a refusal. For a URL that ends in a slash, this name is empty.
    std::string name = url.substr(url.rfind('/') + 1);
    auto release = read_release_data(document(url, {{name, kSum}}), kBase);
    ASSERT_TRUE(release.ok()) << url << ": " << release.error().text();
    EXPECT_EQ(release->file_name, name);
  }
  std::string refused[] = {
      "https://evil.example/velmora/" + kName,
      "https://dl.velmora.example.evil.example/velmora/" + kName,
      "HTTPS://dl.velmora.example/velmora/" + kName,
      "https://DL.velmora.example/velmora/" + kName,
      "https://dl.velmora.example:8443/velmora/" + kName,
      "https://user@dl.velmora.example/velmora/" + kName,
      "http://dl.velmora.example/velmora/" + kName,
      kBase + kName + "?x=1",
      kBase + kName + "#top",
      kBase + "Velmora%2D9-setup.run",
      kBase + "Velmora 9-setup.run",
      kBase + "Velmöra-setup.run",
      kBase + "Velmora-9.9.9-linux-x86_64-setup.RUN",
      kBase + "Velmora-9.9.9-linux-x86_64-setup.exe",
      kBase + "Velmora-9.9.9-linux-x86_64.tar.gz",
      kBase + kName + "/",
      kBase,
      kBase + "../" + kName,
      kBase + "./" + kName,
      kBase + "a//" + kName,
      kBase + "a?b/" + kName,
      kBase + "a#b/" + kName,
  };
  for (const auto& url : refused) {
    std::string name = url.substr(url.rfind('/') + 1);
    auto release = read_release_data(document(url, {{name, kSum}}), kBase);
    ASSERT_FALSE(release.ok()) << url;
    // The message repeats the URL unchanged, so the text shows exactly what the document held.
    EXPECT_EQ(release.error().text(), "The release data points to an unexpected installer: " + url);
  }
}

TEST(ReadReleaseData, TurnsInvalidUtf8IntoReplacementCharactersAndGoesOn) {
  // The literals are split after \xFF and \x82 because a hex escape would otherwise swallow the
  // following "b" or "c" as another digit. \xFF becomes one replacement character, and the cut-off
  // sequence \xE2\x82 becomes one as well, not two.
  std::string body = "{\"version\":\"9.9.9\",\"installer\":\"" + kBase + kName + "\",\"sha256\":{\"" + kName +
                     "\":\"" + kSum + "\"},\"published\":\"a\xFF" "b\xE2\x82" "c\"}";
  auto release = read_release_data(body, kBase);
  ASSERT_TRUE(release.ok()) << release.error().text();
  EXPECT_EQ(release->published, std::optional<std::string>("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"));

  // \xC0 can never start a valid sequence, so \xC0 and \xAF are replaced one by one. The version
  // check then sees the repaired text and quotes it in its error.
  auto bad_version = read_release_data("{\"version\":\"1.\xC0\xAF" "0\"}", kBase);
  EXPECT_EQ(bad_version.error().text(),
            "The release data has an unexpected version: 1.\xEF\xBF\xBD\xEF\xBF\xBD" "0");
}

}  // namespace
}  // namespace velmora
