#pragma once
// The release data "latest.json": its validation into a ReleaseInfo. Everything in it is outside
// input; what leaves here is checked and valid UTF-8.
//
// Thread-safety: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velmora {

// The ending every installer file name must have, compared exactly.
inline constexpr std::string_view kInstallerSuffix = "-setup.run";

struct ReleaseInfo {
  std::string version;        // exactly as the document holds it
  std::string installer_url;  // begins with the release base address
  std::string file_name;      // the installer's last path segment: [A-Za-z0-9._-]+ ending in the suffix
  std::string sha256;         // 64 lower-case hexadecimal digits
  std::optional<std::string> published;
};

// Validates the body of "latest.json" served below `base_url`. The bytes are decoded as UTF-8
// with each invalid sequence becoming U+FFFD, then checked in a fixed order; the first failure
// is the error, in the words the page shows.
Result<ReleaseInfo> read_release_data(std::string_view body, std::string_view base_url);

// The release date for the page: the text, or null when the release data has none.
Json release_published_value(const std::optional<std::string>& published);

}  // namespace velmora
