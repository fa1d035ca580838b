#pragma once
// The page's files, compressed into the program at build time (tools/embed), and how a request
// path finds one of them. Pure: no GTK, no disk.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

struct EmbeddedAsset {
  const char* key;  // "/index.html"
  const char* media_type;
  const unsigned char* gzip_bytes;
  std::size_t gzip_size;
  std::size_t raw_size;
};

// Entries sorted by key.
struct AssetTable {
  const EmbeddedAsset* entries;
  std::size_t count;
};

// The page's own policy. WebKit's user scripts and scripts the shell evaluates are exempt from it,
// so nothing is added for them.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";

// The entry under exactly `key`, or null.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key);

// The entry a request path is answered with: "" and "/" mean the page; then the path itself,
// with ".html", with "/index.html"; otherwise the page again, so a mistyped address never fails.
// A path without its leading "/" finds the same entry. Null only when the table has no page.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path);

// Pages are served with the content security policy; everything else with its media type only.
bool is_page(const EmbeddedAsset& asset);

// The entry's original bytes.
Result<std::string> inflate_asset(const EmbeddedAsset& asset);

}  // namespace velmora
