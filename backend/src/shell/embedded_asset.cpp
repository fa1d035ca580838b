/*
 * Finds an embedded file by request path and unpacks it in memory. The lookup is a binary search,
 * so an entry out of key order may not be found; resolve_asset() tries several keys through it,
 * and inflate_asset() checks the outcome against the recorded size.
 */
#include "shell/embedded_asset.h"

#include <zlib.h>

#include <algorithm>

namespace velmora {

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  const EmbeddedAsset* end = table.entries + table.count;
  const EmbeddedAsset* found = std::lower_bound(
      table.entries, end, key, [](const EmbeddedAsset& entry, std::string_view k) { return entry.key < k; });
  return found != end && found->key == key ? found : nullptr;
}

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view path) {
  static constexpr std::string_view kPageKey = "/index.html";
  std::string key = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  if (key == "/") return find_asset(table, kPageKey);
  // "settings" is tried as "/settings", "/settings.html" and "/settings/index.html" before the
  // page itself is the answer.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const EmbeddedAsset* asset = find_asset(table, candidate)) return asset;
  }
  return find_asset(table, kPageKey);
}

bool is_page(const EmbeddedAsset& asset) { return std::string_view(asset.key).ends_with(".html"); }

Result<std::string> inflate_asset(const EmbeddedAsset& asset) {
  // One spare byte: inflate reports the end of the stream only while it has room to write.
  std::string raw(asset.raw_size + 1, '\0');
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Error("Couldn't start inflating " + std::string(asset.key));
  stream.next_in = const_cast<Bytef*>(asset.gzip_bytes);
  stream.avail_in = static_cast<uInt>(asset.gzip_size);
  stream.next_out = reinterpret_cast<Bytef*>(raw.data());
  stream.avail_out = static_cast<uInt>(raw.size());
  const int status = inflate(&stream, Z_FINISH);
  // The size must match too: a stream one byte longer than recorded would still end cleanly in the
  // spare byte.
  const bool whole = status == Z_STREAM_END && stream.total_out == asset.raw_size;
  inflateEnd(&stream);
  raw.resize(asset.raw_size);
  if (!whole) return Error("The embedded file " + std::string(asset.key) + " is damaged");
  return raw;
}

}  // namespace velmora
