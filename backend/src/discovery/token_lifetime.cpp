/*
 * Finds out when a login token ends and puts the time left into words. A JWT carries its expiry in
 * its own payload, while a prefixed token is hashed into the name of an object whose JSON output
 * supplies a creation time and a lifetime. Those two are added, the current time is subtracted,
 * and the rest is worded as a rounded duration. Input that can't be read yields nothing instead of
 * an error.
 */
#include "discovery/token_lifetime.h"

#include <chrono>
#include <limits>
#include <vector>

#include "base/base64.h"
#include "base/json_fields.h"
#include "base/sha256.h"
#include "platform/clock.h"

namespace velmora {
namespace {

using Wide = __int128;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr JsonLimits kTokenJsonLimits{64, std::size_t(1) << 20};

// Sums and products are formed in 128 bits, where those made here from 64-bit inputs stay exact,
// and are clamped only at the end.
std::int64_t saturate(Wide value) {
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<std::int64_t>(value);
}

// Empty pieces are kept and there is at least one piece: "a..b" gives "a", "" and "b". The pieces
// are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// An optional sign, then one or more digits, fitting a signed 64-bit integer.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Wide value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so even a very long run of digits can't overflow the 128-bit
    // value. The extra one admits 9223372036854775808, which fits only once it is negated.
    if (value > Wide(kMax) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > kMax || value < kMin) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::optional<std::vector<std::int64_t>> parse_integers(std::string_view text, char separator) {
  std::vector<std::int64_t> numbers;
  // One bad piece rejects the whole text, and an empty piece is bad, so a date with a leading
  // minus sign fails.
  for (auto piece : split(text, separator)) {
    auto number = parse_integer(piece);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// Built-in division rounds toward zero; this rounds down, so -1 / 400 gives -1. That keeps the
// year within its era at 0 to 399 for negative years too.
Wide floor_div(Wide a, Wide b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the proleptic Gregorian date; out-of-range fields roll over.
Wide days_from_civil(Wide year, Wide month, Wide day) {
  // Years are counted from March, which puts the leap day last and leaves the month offsets below
  // the same in every year. For 1970-01-01, y is 1969, mp 10, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  Wide y = month < 3 ? year - 1 : year;
  Wide mp = month < 3 ? month + 9 : month - 3;
  Wide era = floor_div(y, 400);
  Wide yoe = y - 400 * era;
  Wide doy = floor_div(153 * mp + 2, 5) + day - 1;
  Wide doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

std::string inactivity_clause(const Json& object) {
  const Json* timeout = find_member(object, "inactivityTimeoutSeconds");
  auto seconds = timeout != nullptr ? json_int64(*timeout) : std::nullopt;
  // An empty clause lets callers append the result without a test; 600 seconds gives " (or after
  // 10 min unused)".
  if (!seconds || *seconds < 1) return "";
  return " (or after " + format_duration(*seconds) + " unused)";
}

std::optional<std::int64_t> creation_time(const Json& object) {
  const Json* metadata = find_member(object, "metadata");
  if (metadata == nullptr) return std::nullopt;
  const Json* created = find_member(*metadata, "creationTimestamp");
  if (created == nullptr || !created->is_string()) return std::nullopt;
  return parse_rfc3339_utc(created->get_ref<const std::string&>());
}

}  // namespace

std::int64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

std::optional<std::int64_t> jwt_expiry(std::string_view token) {
  auto parts = split(token, '.');
  if (parts.size() != 3) return std::nullopt;
  // Trailing padding is stripped below, so padded and unpadded payloads reach the decoder in the
  // same form.
  std::string_view payload = parts[1];
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto claims = parse_json(*bytes, kTokenJsonLimits);
  if (!claims) return std::nullopt;
  const Json* exp = find_member(*claims, "exp");
  return exp != nullptr ? json_int64(*exp) : std::nullopt;
}

std::optional<std::string> access_token_name(std::string_view token) {
  if (!token.starts_with(kOpenShiftTokenPrefix)) return std::nullopt;
  std::string_view rest = token.substr(kOpenShiftTokenPrefix.size());
  std::string digest = sha256_digest(rest);
  if (digest.empty()) return std::nullopt;
  return std::string(kOpenShiftTokenPrefix) + base64url_encode(digest);
}

std::optional<std::int64_t> parse_rfc3339_utc(std::string_view text) {
  if (!text.ends_with('Z')) return std::nullopt;
  text.remove_suffix(1);
  auto t = text.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  std::string_view time = text.substr(t + 1);
  // Without a fraction find() returns npos, and substr() then keeps the whole time.
  time = time.substr(0, time.find('.'));
  auto date = parse_integers(text.substr(0, t), '-');
  auto clock = parse_integers(time, ':');
  if (!date || date->size() != 3 || !clock || clock->size() != 3) return std::nullopt;
  Wide days = days_from_civil((*date)[0], (*date)[1], (*date)[2]);
  // Each field is widened before it is multiplied, since an unchecked hour near the 64-bit limit
  // would overflow. Oversized fields carry over: 24:00:00 is the next midnight.
  return saturate(days * 86400 + Wide((*clock)[0]) * 3600 + Wide((*clock)[1]) * 60 + (*clock)[2]);
}

std::string format_duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // Adding the remainder test, not 59 seconds, rounds up without overflow near the maximum: 61
  // seconds make 2 minutes.
  std::int64_t minutes = seconds / 60 + (seconds % 60 != 0);
  if (minutes < 1440) {
    if (minutes < 60) return std::to_string(minutes) + " min";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + " h";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
  }
  std::int64_t days = minutes / 1440;
  std::int64_t rest = minutes % 1440;
  // From a day on, leftover minutes are dropped: 1500 minutes give "1 d 1 h", and so do 1559.
  if (rest < 60) return std::to_string(days) + " d";
  return std::to_string(days) + " d " + std::to_string(rest / 60) + " h";
}

std::string token_lifetime_text(std::int64_t remaining) {
  if (remaining > 0) return "Token valid for " + format_duration(remaining);
  // The smallest 64-bit value has no positive counterpart in 64 bits, so it is negated wide and
  // then clamped.
  return "Token expired " + format_duration(saturate(-Wide(remaining))) + " ago";
}

std::optional<std::string> access_token_lifetime_text(std::string_view object_output, std::int64_t now) {
  auto object = parse_json(object_output, kTokenJsonLimits);
  if (!object || !object->is_object()) return std::nullopt;
  const Json* expires = find_member(*object, "expiresIn");
  auto expires_in = expires != nullptr ? json_int64(*expires) : std::nullopt;
  if (!expires_in) return std::nullopt;
  // Decided before the creation time is read, so a token without an expiry needs none.
  if (*expires_in < 1) return "Token does not expire" + inactivity_clause(*object);
  auto created = creation_time(*object);
  if (!created) return std::nullopt;
  // Created at 1000 with a lifetime of 86400, at time 37000 the token has 50400 seconds left:
  // "Token valid for 14 h".
  return token_lifetime_text(saturate(Wide(*created) + *expires_in - now)) + inactivity_clause(*object);
}

}  // namespace velmora
