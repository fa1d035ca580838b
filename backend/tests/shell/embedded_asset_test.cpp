/*
 * Checks the table of page files built into the program: lookup by request path, media types, the
 * content policy and the compressed bytes. resolve_asset falls back to the page for an unknown
 * path, while find_asset is given a table key. inflate_asset unpacks an entry, and the result must
 * equal the source file on disk.
 */
#include "shell/embedded_asset.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

namespace velmora {
// A const at namespace scope has internal linkage by default; `extern` makes this name refer to
// the one shared table.
extern const AssetTable page_assets;

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedAssetTest, PolicyIsExactlyThePagePolicy) {
  EXPECT_EQ(kPageContentSecurityPolicy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'");
  EXPECT_EQ(kPageContentSecurityPolicy.size(), 93u);
}

TEST(EmbeddedAssetTest, RequestPathsFindTheirEntryOrThePage) {
  struct Case {
    const char* path;
    const char* key;
  };
  // A missing leading slash is added, but only a whole key matches: "/rules.js" does not find
  // "/model/rules.js", and "/styles.css/x" gives the page.
  const Case cases[] = {
      {"", "/index.html"},          {"/", "/index.html"},           {"/styles.css", "/styles.css"},
      {"styles.css", "/styles.css"}, {"/index", "/index.html"},     {"/nope", "/index.html"},
      {"/styles.css/x", "/index.html"}, {"/package.json", "/package.json"},
      {"/model/rules.js", "/model/rules.js"}, {"/rules.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* asset = resolve_asset(page_assets, c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_STREQ(asset->key, c.key) << c.path;
  }
}

TEST(EmbeddedAssetTest, OnlyPagesCarryThePolicyAndEachFileItsMediaType) {
  const EmbeddedAsset* page = find_asset(page_assets, "/index.html");
  const EmbeddedAsset* css = find_asset(page_assets, "/styles.css");
  const EmbeddedAsset* script = nullptr;
  for (std::size_t i = 0; i < page_assets.count; ++i) {
    // Any script will do for the media type, so the last .js entry is simply taken.
    if (std::string_view(page_assets.entries[i].key).ends_with(".js")) script = &page_assets.entries[i];
  }
  const EmbeddedAsset* marker = find_asset(page_assets, "/package.json");
  ASSERT_TRUE(page && css && script && marker);
  EXPECT_TRUE(is_page(*page));
  EXPECT_FALSE(is_page(*css));
  // rfind from position 0 is a test for a prefix, so a charset may follow the media type.
  EXPECT_EQ(std::string(page->media_type).rfind("text/html", 0), 0u);
  EXPECT_EQ(std::string(css->media_type).rfind("text/css", 0), 0u);
  EXPECT_EQ(std::string(script->media_type).rfind("text/javascript", 0), 0u);
  EXPECT_EQ(std::string(marker->media_type), "application/json");
}

TEST(EmbeddedAssetTest, InflatedEntriesEqualTheirSourceFiles) {
  std::string page_dir = std::string(VELMORA_SOURCE_DIR) + "/src";
  // The end-to-end tests' page is the source when src holds no index.html; the table must come
  // from the same folder for the texts to match.
  if (!std::ifstream(page_dir + "/index.html")) page_dir = std::string(VELMORA_SOURCE_DIR) + "/tests/e2e/page";
  for (std::size_t i = 0; i < page_assets.count; ++i) {
    const EmbeddedAsset& asset = page_assets.entries[i];
    auto raw = inflate_asset(asset);
    ASSERT_TRUE(raw.ok()) << asset.key;
    EXPECT_EQ(*raw, file_text(page_dir + asset.key)) << asset.key;
  }
  EXPECT_EQ(*inflate_asset(*find_asset(page_assets, "/package.json")), "{ \"type\": \"module\" }");
}

TEST(EmbeddedAssetTest, DamagedEntryIsAnErrorNotACrash) {
  const unsigned char garbage[] = {0x1f, 0x8b, 8, 0, 1, 2, 3};
  EmbeddedAsset broken{"/broken.js", "text/javascript", garbage, sizeof garbage, 10};
  EXPECT_FALSE(inflate_asset(broken).ok());
}

TEST(EmbeddedAssetTest, TableWithoutAPageFindsNothing) {
  // Lookup goes by the key, so this entry needs no data.
  const EmbeddedAsset only_css[] = {{"/styles.css", "text/css", nullptr, 0, 0}};
  // Without "/index.html" in the table there is nothing to fall back to, so a caller must be ready
  // for null.
  EXPECT_EQ(resolve_asset(AssetTable{only_css, 1}, "/nope"), nullptr);
  EXPECT_EQ(resolve_asset(AssetTable{only_css, 1}, "/styles.css"), &only_css[0]);
}

}  // namespace
}  // namespace velmora
