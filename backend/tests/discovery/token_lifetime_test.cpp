/*
 * Pins down how the lifetime of a login token is worked out and worded. The expiry comes either
 * from the token's own payload or from a JSON object with a creation time and a duration; the
 * seconds left then become a short line of text. Tables of input and expected result drive the
 * tests, with weight on inputs that must be refused and on values at the edges of 64 bits.
 */
#include "discovery/token_lifetime.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace velmora {
namespace {

constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMin = INT64_MIN;

std::string base64url(const std::string& bytes, bool padded = false) {
  std::string text = base64_encode(bytes);
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (!padded) {
    while (!text.empty() && text.back() == '=') text.pop_back();
  }
  return text;
}

std::string jwt(const std::string& claims, bool padded = false) {
  return "eyJhbGciOiJSUzI1NiJ9." + base64url(claims, padded) + ".c2ln";
}

TEST(JwtExpiry, ReadsAnIntegerExpFromAStrictPayload) {
  EXPECT_EQ(jwt_expiry(jwt(R"({"exp":1709287200,"sub":"alice"})")), 1709287200);
  EXPECT_EQ(jwt_expiry(jwt(R"({"exp":17})", true)), 17) << "trailing '=' are allowed";
  EXPECT_EQ(jwt_expiry(jwt(R"({"exp":-5})")), -5);
  EXPECT_EQ(jwt_expiry(".eyJleHAiOjF9."), 1) << "header and signature may be empty";
  // To be accepted, exp must be a JSON integer within 64 bits (9223372036854775808 is one too
  // many), the payload a single object, and the token exactly three parts.
  const std::string refused[] = {
      jwt(R"({"exp":"1709287200"})"),
      jwt(R"({"exp":1.7e9})"),
      jwt(R"({"exp":1.5})"),
      jwt(R"({"exp":9223372036854775808})"),
      jwt(R"([1])"),
      jwt(R"({"exp":1} x)"),
      "a." + base64url(R"({"exp":1})") + ".b.c",
      "a." + base64url(R"({"exp":1})"),
      "a.eyJleHAiOj+9.b",  // '+' is not base64url
      "a.eyJleHAiOj/9.b",
      "a.eyJleHAiOjF9x.b",  // one character over a multiple of four
      "a.eyJleHAiOjEwfR.b",  // unused bits set
      "sha256~abc",
  };
  for (const auto& token : refused) EXPECT_EQ(jwt_expiry(token), std::nullopt) << token;
}

TEST(AccessTokenName, IsThePrefixAndTheHashOfTheRest) {
  EXPECT_EQ(access_token_name("sha256~abc"), "sha256~ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(access_token_name("sha256"), std::nullopt);
  EXPECT_EQ(access_token_name("SHA256~abc"), std::nullopt);
  // An empty rest still gives a name. The hash has 32 bytes, so its 256 bits at 6 per character
  // take 43 characters without padding, after the 7 of the prefix.
  EXPECT_EQ(access_token_name("sha256~")->size(), 7u + 43u);
}

// The layout is strict but the numbers are not: fields out of range carry over, so second -1 gives
// 1709287199, one less than the full minute. Fractions are dropped, and results beyond 64 bits
// stop at kMax or kMin instead of wrapping.
TEST(ParseRfc3339Utc, AcceptsOnlyDateTTimeZ) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2024-03-01T10:00:00Z", 1709287200},
      {"2024-03-01T10:00:00.123456Z", 1709287200},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"0000-01-01T00:00:00Z", -62167219200},
      {"2024-13-01T00:00:00Z", 1735689600},  // month 13 is January of the next year
      {"2024-03-00T00:00:00Z", 1709164800},  // day 0 is the last day of February
      {"+2024-03-01T10:00:00Z", 1709287200},
      {"2024-03-01T10:00:-1Z", 1709287199},
      {"2024-03-01T10:00:00+02:00", std::nullopt},
      {"2024-03-01T10:00:00z", std::nullopt},
      {"2024-03-01 10:00:00Z", std::nullopt},
      {"2024-03-01T10:00Z", std::nullopt},
      {"2024-03-01-1T10:00:00Z", std::nullopt},
      {"2024- 3-01T10:00:00Z", std::nullopt},
      {"2024--01T10:00:00Z", std::nullopt},
      {"99999999999999999999-01-01T00:00:00Z", std::nullopt},
      {"9223372036854775807-12-31T23:59:59Z", kMax},
      {"-9223372036854775807-01-01T00:00:00Z", std::nullopt},  // the hyphen splits the date
      {"2024-03-01T-9223372036854775808:00:00Z", kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_utc(c.text), c.seconds) << c.text;
}

// Seconds are rounded up to whole minutes before the split, so 3541 s is 60 min and reads 1 h.
// From a day on, leftover minutes are cut: 89940 s is 1499 min, or 1 d 0 h 59 min, and reads 1 d.
// Adding 59 to kMax before dividing would overflow, which the last row guards against.
TEST(FormatDuration, RoundsMinutesUpAndDropsThemFromADayOn) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 min"},      {45, "1 min"},         {60, "1 min"},       {61, "2 min"},     {3540, "59 min"},
      {3541, "1 h"},     {3601, "1 h 1 min"},   {5430, "1 h 31 min"}, {86340, "23 h 59 min"},
      {86341, "1 d"},    {89940, "1 d"},        {89941, "1 d 1 h"},  {172800, "2 d"},   {200000, "2 d 7 h"},
      {kMax, "106751991167300 d 15 h"},
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(format_duration(seconds), text) << seconds;
}

TEST(TokenLifetimeText, PositiveIsValidAndTheRestExpired) {
  EXPECT_EQ(token_lifetime_text(7200), "Token valid for 2 h");
  EXPECT_EQ(token_lifetime_text(1), "Token valid for 1 min");
  EXPECT_EQ(token_lifetime_text(0), "Token expired 0 min ago");
  EXPECT_EQ(token_lifetime_text(-30), "Token expired 1 min ago");
  // kMin has no positive counterpart in 64 bits, so a plain negation would overflow here.
  EXPECT_EQ(token_lifetime_text(kMin), "Token expired 106751991167300 d 15 h ago");
}

// An expiresIn of zero or less needs no creation time, a positive one does. With the largest
// expiresIn, the age of 36000 s comes off the 15 h 30 min 7 s past the full days, which leaves 5
// h; capping creation plus expiresIn first would lose almost 20000 days.
TEST(AccessTokenLifetimeText, ReadsExpiryCreationAndInactivity) {
  // Ten hours after the usual creation time of the rows: 86400 - 36000 leaves 50400 s, or 14 h,
  // while 3600 - 36000 is -32400, or 9 h ago.
  const std::int64_t now = 1709287200 + 36000;
  const struct {
    const char* object;
    std::optional<std::string> line;
  } cases[] = {
      {R"({"metadata":{"name":"sha256~x","creationTimestamp":"2024-03-01T10:00:00Z"},"expiresIn":86400,
          "inactivityTimeoutSeconds":600})",
       "Token valid for 14 h (or after 10 min unused)"},
      {R"({"metadata":{"creationTimestamp":"2024-03-01T10:00:00Z"},"expiresIn":86400})", "Token valid for 14 h"},
      {R"({"metadata":{"creationTimestamp":"2024-03-01T10:00:00Z"},"expiresIn":3600})", "Token expired 9 h ago"},
      {R"({"expiresIn":0,"inactivityTimeoutSeconds":600})", "Token does not expire (or after 10 min unused)"},
      {R"({"expiresIn":-4,"inactivityTimeoutSeconds":0})", "Token does not expire"},
      {R"({"expiresIn":0,"inactivityTimeoutSeconds":600.0})", "Token does not expire"},
      {R"({"metadata":{"creationTimestamp":"2024-03-01T10:00:00Z"},"expiresIn":9223372036854775807})",
       "Token valid for 106751991167300 d 5 h"},
      {R"({"metadata":{"creationTimestamp":"9223372036854775807-12-31T23:59:59Z"},"expiresIn":9223372036854775807})",
       "Token valid for 106751991167300 d 15 h"},
      {R"({"expiresIn":86400.0})", std::nullopt},
      {R"({"expiresIn":86400})", std::nullopt},
      {R"({"metadata":{"creationTimestamp":"2024-03-01T10:00:00+02:00"},"expiresIn":86400})", std::nullopt},
      {R"([])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(access_token_lifetime_text(c.object, now), c.line) << c.object;
}

}  // namespace
}  // namespace velmora
