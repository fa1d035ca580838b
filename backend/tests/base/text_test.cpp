#include "base/text.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TrimUnicodeWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  sudo -u app  ", "sudo -u app"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000sudo\u3000", "sudo"},
      {"\u00a0\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f x\u00a0", "x"},
      {"\u200b x", "\u200b x"},  // a zero-width space is no white space
      {"   ", ""},
      {"", ""},
      {"\xff x \xff", "\xff x \xff"},
      {"a\xe3\x80", "a\xe3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

TEST(IsValidUtf8, RefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("café 🔑"));
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(ToValidUtf8, KeepsValidTextAndReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain.log", "plain.log"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                    // overlong lead bytes never start a sequence
      {"\xE0\x80\x80", r + r + r},            // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},            // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"\xE2\x82" "x", r + "x"},              // a truncated sequence is one subpart
      {"\xF0\x9F\x93", r},                    // truncated at the end
      {"\x80\x80", r + r},                    // lone continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.bytes;
}

TEST(SplitAtUnicodeWhiteSpace, AnyRunOfWhiteSpaceSeparatesWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(split_at_unicode_white_space(" prod\tdev\r\n\n default "), (Words{"prod", "dev", "default"}));
  EXPECT_EQ(split_at_unicode_white_space("a\u00A0b\u3000c\u2028"), (Words{"a", "b", "c"}));
  EXPECT_EQ(split_at_unicode_white_space("x\xFF y"), (Words{"x\xFF", "y"})) << "invalid bytes stay in their word";
  EXPECT_EQ(split_at_unicode_white_space(" \n "), Words{});
}

TEST(AsciiLower, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(ascii_lower("PaGeAnt-09@[`Z]"), "pageant-09@[`z]");
  // Bytes past ASCII stay as they are, so U+212A KELVIN SIGN is no "k" here.
  EXPECT_EQ(ascii_lower("\xe2\x84\xaa\xc3\x89"), "\xe2\x84\xaa\xc3\x89");
}

}  // namespace
}  // namespace velmora
