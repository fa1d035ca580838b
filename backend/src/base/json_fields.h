#pragma once
// Readers for members of outside JSON objects (settings entries, profiles, page arguments).
// They never fail: a member of the wrong kind reads as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velmora {

// The member's text when `value` is an object and the member is a non-empty text (" " counts).
std::optional<std::string> get_str_field(const Json& value, std::string_view key);

// The member as a signed 64-bit integer when it is a JSON number: integers unchanged, larger
// unsigned ones held to INT64_MAX, fractions and exponents truncated toward zero and clamped.
// A number written as text ("22") is absent.
std::optional<std::int64_t> read_int_option(const Json& value, std::string_view key);

// The member when it is JSON true or false; "true", 1 and null are absent.
std::optional<bool> read_bool_option(const Json& value, std::string_view key);

// The value as a signed 64-bit integer only when it is a JSON integer in that range: 3600.0,
// 3.6e3, "3600" and 2^63 are not.
std::optional<std::int64_t> json_int64(const Json& value);

}  // namespace velmora
