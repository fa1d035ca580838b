/*
 * Parses the release document and copies its checked fields into a ReleaseInfo. The steps build on
 * each other: the installer's address yields the file name, and that name is the key to its
 * checksum. Any failed check on a required field ends the reading, so a partly filled ReleaseInfo
 * is never returned.
 */
#include "update/release_data.h"

#include "base/text.h"
#include "base/utf8.h"
#include "update/release_version.h"

namespace velmora {
namespace {

// Percent signs are outside this set, so an escaped dot or slash in an address is refused too.
bool is_file_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool is_plain_segment(std::string_view segment) {
  if (segment.empty()) return false;
  for (char c : segment) {
    if (!is_file_name_character(c)) return false;
  }
  return true;
}

// The installer's file name when `url` lies below `base_url` and names a proper installer.
// Sub-folders are plain names too: a "." or ".." segment would lead the request out of the base
// once the client normalises the path, and a "?" or "#" would make it another address.
std::optional<std::string> installer_file_name(std::string_view url, std::string_view base_url) {
  if (!url.starts_with(base_url)) return std::nullopt;
  // The base has to end in a slash. Otherwise the rest would begin with one, and its empty first
  // segment would be refused.
  std::string_view rest = url.substr(base_url.size());
  // Takes one folder per round: "linux/app-setup.run" checks "linux" and leaves "app-setup.run",
  // while "a//b" fails on the empty segment.
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    std::string_view folder = rest.substr(0, slash);
    if (!is_plain_segment(folder) || folder == "." || folder == "..") return std::nullopt;
    rest.remove_prefix(slash + 1);
  }
  // The suffix test also rules out "." and ".." as the last segment.
  if (!is_plain_segment(rest) || !rest.ends_with(kInstallerSuffix)) return std::nullopt;
  return std::string(rest);
}

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The checksum published for `file_name`, lower-cased; empty when there is no string for it.
std::string published_checksum(const Json& document, const std::string& file_name) {
  const Json* table = find_member(document, "sha256");
  const Json* entry = table ? find_member(*table, file_name) : nullptr;
  // An empty result fails is_lower_hex_digest, so a missing entry and a malformed one give the
  // same error.
  if (!entry || !entry->is_string()) return {};
  return ascii_lower(entry->get<std::string>());
}

const Json* string_member(const Json& document, std::string_view key) {
  const Json* member = find_member(document, key);
  return member && member->is_string() ? member : nullptr;
}

}  // namespace

Result<ReleaseInfo> read_release_data(std::string_view body, std::string_view base_url) {
  auto parsed = parse_json(to_valid_utf8(body));
  if (!parsed) return std::move(parsed).error().wrap("The release data isn't valid JSON");
  const Json& document = *parsed;

  ReleaseInfo release;
  const Json* version = string_member(document, "version");
  if (!version) return Error("The release data has no version");
  release.version = version->get<std::string>();
  // The parse serves only as a test; the text is kept as it came, so "v1.2.3" keeps its "v".
  if (!parse_version(release.version)) {
    return Error("The release data has an unexpected version: " + release.version);
  }

  const Json* installer = string_member(document, "installer");
  if (!installer) return Error("The release data has no installer");
  release.installer_url = installer->get<std::string>();
  auto file_name = installer_file_name(release.installer_url, base_url);
  if (!file_name) {
    return Error("The release data points to an unexpected installer: " + release.installer_url);
  }
  release.file_name = std::move(*file_name);

  // Looked up by the bare name, without sub-folders.
  release.sha256 = published_checksum(document, release.file_name);
  if (!is_lower_hex_digest(release.sha256)) {
    return Error("The release data has no checksum for " + release.file_name);
  }

  // An optional field: a value that is not a string counts as absent and is no error.
  if (const Json* published = string_member(document, "published")) {
    release.published = published->get<std::string>();
  }
  return release;
}

Json release_published_value(const std::optional<std::string>& published) {
  return published ? Json(*published) : Json(nullptr);
}

}  // namespace velmora
