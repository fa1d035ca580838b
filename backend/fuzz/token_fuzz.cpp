// Token decoding of the cluster test: a token (a JWT, or an OpenShift "sha256~" token) and the
// access-token object `get useroauthaccesstoken -o json` prints, read at a clock the fuzzer
// chooses. Input: eight bytes of "now", then token and object parted by the first LF.
// Properties: the lifetime line is one of the three forms; the access-token object's name is
// "sha256~" and 43 base64url characters; durations are whole non-negative numbers.

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"
#include "discovery/token_lifetime.h"
#include "fuzz_input.h"

namespace velmora::fuzz {
namespace {

bool is_lifetime_line(const std::string& line) {
  if (!is_valid_utf8(line) || line.find('\n') != std::string::npos) return false;
  return line.starts_with("Token valid for ") ||
         (line.starts_with("Token expired ") && line.find(" ago") != std::string::npos) ||
         line.starts_with("Token does not expire");
}

bool is_duration(const std::string& text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9' && text.find('-') == std::string::npos &&
         (text.ends_with(" min") || text.ends_with(" h") || text.ends_with(" d"));
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  std::int64_t now = 0;
  if (size >= sizeof now) std::memcpy(&now, data, sizeof now);
  std::string_view rest = as_text(data, size).substr(std::min(size, sizeof now));
  // Both come from a tool's standard output, decoded and trimmed as the cluster test does.
  std::string text = to_valid_utf8(rest);
  std::string_view token = text, object;
  if (auto lf = token.find('\n'); lf != std::string_view::npos) {
    object = token.substr(lf + 1);
    token = token.substr(0, lf);
  }
  token = trim_unicode_white_space(token);

  FUZZ_CHECK(is_duration(format_duration(now)));
  FUZZ_CHECK(is_lifetime_line(token_lifetime_text(now)));
  if (auto exp = jwt_expiry(token)) (void)*exp;
  if (auto name = access_token_name(token)) {
    FUZZ_CHECK(name->starts_with(kOpenShiftTokenPrefix) && name->size() == kOpenShiftTokenPrefix.size() + 43);
  }
  (void)parse_rfc3339_utc(token);
  if (auto line = access_token_lifetime_text(object, now)) FUZZ_CHECK(is_lifetime_line(*line));
  return 0;
}
