/*
 * Looks members up through find_member, so a value that is not an object reads the same as a
 * missing key. The two integer readers differ on purpose: read_int_option bends a number into the
 * int64 range, while json_int64 gives nothing unless it fits exactly.
 */
#include "base/json_fields.h"

#include <cmath>
#include <limits>

namespace velmora {

std::optional<std::string> get_str_field(const Json& value, std::string_view key) {
  const Json* member = find_member(value, key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  const auto& text = member->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<bool> read_bool_option(const Json& value, std::string_view key) {
  const Json* member = find_member(value, key);
  if (member == nullptr || !member->is_boolean()) return std::nullopt;
  return member->get<bool>();
}

std::optional<std::int64_t> read_int_option(const Json& value, std::string_view key) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const Json* member = find_member(value, key);
  if (member == nullptr) return std::nullopt;
  // Tested before is_number_integer, which is also true for unsigned numbers; a value above
  // INT64_MAX would otherwise wrap to a negative one.
  if (member->is_number_unsigned()) {
    auto number = member->get<std::uint64_t>();
    return number > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(number);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  if (member->is_number_float()) {
    // A double outside the int64 range may not be cast: clamp first. 2^63 is exact in a double.
    double number = std::trunc(member->get<double>());
    // NaN would pass both range tests below and reach a cast that is undefined for it.
    if (std::isnan(number)) return 0;
    if (number >= 9223372036854775808.0) return kMax;
    // Strict, unlike the upper test: -2^63 is itself a valid int64, while 2^63 is not.
    if (number < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

std::optional<std::int64_t> json_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
  }
  return std::nullopt;
}

}  // namespace velmora
