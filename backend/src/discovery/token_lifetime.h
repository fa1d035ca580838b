#pragma once
// How long a cluster login token stays valid: the expiry of a JWT, the access-token object of an
// OpenShift token, and the texts "Token valid for 14 h", "Token expired 1 min ago".
//
// Times are whole seconds since 1970 (UTC), durations seconds, all signed 64-bit; arithmetic on
// values from outside saturates instead of overflowing.
//
// Thread-safety: pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmora {

// The prefix of OpenShift access tokens and of the names of their access-token objects.
inline constexpr std::string_view kOpenShiftTokenPrefix = "sha256~";

// The precise system time in whole seconds; 0 before 1970.
std::int64_t unix_now();

// The `exp` claim of a JWT (three dot-separated parts, the middle one base64url JSON), when it
// is a JSON integer.
std::optional<std::int64_t> jwt_expiry(std::string_view token);

// "sha256~" + base64url-nopad(SHA-256(the rest)) for a token with that prefix.
std::optional<std::string> access_token_name(std::string_view token);

// Only `date "T" time "Z"`; the fraction of the seconds is dropped; no field is range-checked.
std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text);

// Minutes rounded up: "N min", "N h", "N h M min" under a day; "D d" or "D d H h" from a day on.
std::string format_duration(std::int64_t seconds);

// "Token valid for …" when `remaining` > 0, else "Token expired … ago".
std::string token_lifetime_text(std::int64_t remaining);

// The token line for the output of `get useroauthaccesstoken <name> -o json`; nothing when the
// output is not such an object.
std::optional<std::string> access_token_lifetime_text(std::string_view object_output, std::int64_t now);

}  // namespace velmora
