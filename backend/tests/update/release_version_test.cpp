/*
 * Checks how version texts become three numbers and how two of them are compared, using tables of
 * inputs and expected results. The comparison sees only the numbers, so whatever the parser drops,
 * such as a pre-release suffix, has no say in whether an update is offered.
 */
#include "update/release_version.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// White space around the text is trimmed, including Unicode spaces, then leading lower-case "v"s,
// in that order: " v1.2.3" passes but "v 1.2.3" doesn't. A suffix needs "-" or "+" and may be
// empty. Each number must fit 64 bits: 18446744073709551615 is the largest accepted, and one more
// is refused, not wrapped.
TEST(ParseVersion, AcceptsTheReleaseFormsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<VersionTriple> expected;
  } cases[] = {
      {"1.2.3", VersionTriple{1, 2, 3}},
      {" v1.2.3\n", VersionTriple{1, 2, 3}},
      {"\xE2\x80\x83" "1.2.3\xC2\xA0", VersionTriple{1, 2, 3}},  // em space, no-break space
      {"vv2.0.10", VersionTriple{2, 0, 10}},
      {"1.2.3-beta.1", VersionTriple{1, 2, 3}},
      {"1.2.3+build.7", VersionTriple{1, 2, 3}},
      {"1.2.3+b-1", VersionTriple{1, 2, 3}},
      {"01.002.3", VersionTriple{1, 2, 3}},
      {"1.2.3-", VersionTriple{1, 2, 3}},
      {"18446744073709551615.0.0", VersionTriple{18446744073709551615u, 0, 0}},
      {"V1.2.3", std::nullopt},
      {"v 1.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1.2.3 beta", std::nullopt},
      {"-1.2.3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.+2.3", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2.\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is not an ASCII digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.expected) << "'" << c.text << "'";
  }
}

// 1.10.0 is newer than 1.9.9 because 10 > 9 as numbers, though not as text. v2.0.0 against
// 2.0.0-rc1 compares (2, 0, 0) with itself, so no update is offered. When both texts are bad, the
// latest one is named.
TEST(IsUpdateAvailable, ComparesNumbersAndNamesTheTextThatIsNoVersion) {
  struct Case {
    std::string latest;
    std::string current;
    std::variant<bool, std::string> expected;
  } cases[] = {
      {"1.10.0", "1.9.9", true},
      {"2.0.1", "2.0.0", true},
      {"3.0.0", "2.99.99", true},
      {"2.0.0", "2.0.0", false},
      {"v2.0.0", "2.0.0-rc1", false},
      {"1.2.3-beta", "1.2.3", false},
      {"1.2.3", "1.2.4", false},
      {"1.2.3", "2.0.0", false},
      {"abc", "1.0", std::string("Not a version: abc")},
      {"1.0.0", "1.0", std::string("Not a version: 1.0")},
  };
  for (const auto& c : cases) {
    auto answer = is_update_available(c.latest, c.current);
    if (auto* expected = std::get_if<bool>(&c.expected)) {
      ASSERT_TRUE(answer.ok()) << c.latest << " vs " << c.current << ": " << answer.error().text();
      EXPECT_EQ(*answer, *expected) << c.latest << " vs " << c.current;
    } else {
      ASSERT_FALSE(answer.ok()) << c.latest << " vs " << c.current;
      EXPECT_EQ(answer.error().text(), std::get<std::string>(c.expected));
    }
  }
}

}  // namespace
}  // namespace velmora
