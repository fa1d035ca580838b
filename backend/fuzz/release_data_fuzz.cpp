// The body of "latest.json" as the update check reads it, below the compiled-in base address.
// Properties: an accepted release names an installer below the base with a plain file name
// ending "-setup.run", a 64-digit lower-case checksum and a version that parses; every text of
// it, and every error text, is valid UTF-8; the version comparison answers either way.

#include "base/text.h"
#include "fuzz_input.h"
#include "update/release_data.h"
#include "update/release_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  constexpr std::string_view kBase = "https://downloads.velmora.example/velmora/";
  auto release = read_release_data(as_text(data, size), kBase);
  if (!release) {
    FUZZ_CHECK(is_valid_utf8(release.error().text()));
    return 0;
  }
  FUZZ_CHECK(release->installer_url.starts_with(kBase));
  FUZZ_CHECK(release->installer_url.ends_with("/" + release->file_name));
  FUZZ_CHECK(release->file_name.ends_with(kInstallerSuffix));
  FUZZ_CHECK(release->file_name.find_first_not_of(
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos);
  FUZZ_CHECK(release->installer_url.find("/../") == std::string::npos &&
             release->installer_url.find("/./") == std::string::npos);
  FUZZ_CHECK(release->sha256.size() == 64 &&
             release->sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
  FUZZ_CHECK(parse_version(release->version).has_value());
  FUZZ_CHECK(dumps_strictly(Json{release->version, release->installer_url, release_published_value(release->published)}));
  FUZZ_CHECK(is_update_available(release->version, "2.2.2").ok());
  return 0;
}
