/*
 * Checks how raw bytes of a line become valid UTF-8 text, with escape sequences optionally
 * removed, and where a buffer can be cut without splitting a character. Fixed tables pin the edge
 * cases, and a random comparison holds the hand-written stripper to the regular expression.
 */
#include "lines/decode_line.h"

#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "lines/ansi_escape.h"

namespace velmora {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// One replacement stands for the longest run that could have begun a character. F0 9F 98 is a
// valid start cut short and gives one; in E0 80 the second byte can never follow the first, so
// each gives its own.
TEST(DecodeLine, ReplacesEachMaximalInvalidSubpart) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\xFF" "b", "a" + kReplacement + "b"},
      {"\xE0\x80", kReplacement + kReplacement},
      {"x\xF0\x9F\x98", "x" + kReplacement},
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"\xE2\x82" "a", kReplacement + "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_line(c.bytes, true), c.text) << c.bytes;
}

// An unfinished sequence is kept unless a shorter one matches: in ESC ] abc there is no
// terminator, so only ESC ] goes.
TEST(DecodeLine, StripsEscapeSequences) {
  const struct {
    std::string line;
    std::string stripped;
  } cases[] = {
      {"\x1b[31mERROR\x1b[0m disk full", "ERROR disk full"},
      {"\x1b]0;title\x07text", "text"},
      {"value \x1b[3", "value \x1b[3"},
      {"\x1b]abc", "abc"},
      {"\x1b]0;t \x1b[31mX", "0;t X"},
      {"\x1b]8;;http://x\x1b\\link", "link"},
      {"\x1b[38:5:1m", "\x1b[38:5:1m"},
      {"\x1b[>0c", "\x1b[>0c"},
      {"a\x1b" "Mb\x1b_c", "abc"},
      {"\x1b" "7 stays", "\x1b" "7 stays"},
      {"\x1b\x1b[1m!", "\x1b!"},
      {"\x1b[?25l\x1b[2 q", ""},
      {"\x1b", "\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_line(c.line, true), c.stripped) << c.line;
    EXPECT_EQ(decode_line(c.line, false), c.line) << "kept when stripping is off";
  }
}

TEST(DecodeLine, StripperAgreesWithTheRegularExpression) {
  const std::regex pattern{std::string(kAnsiEscapePattern)};
  const std::string pieces[] = {"\x1b", "[", "]", "\x07", "\\", "0", "9", ";", "?", " ", "/", "@",
                                "~", "m", "A", "Z", "_", "^", "[", ":", ">", "a", "\xC3\xA9", "\x7f"};
  // The fixed seed repeats the same 20000 texts on each run, each of 0 to 13 pieces, so a mismatch
  // can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int n = random() % 14;
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(strip_ansi_escapes(text), std::regex_replace(text, pattern, "")) << text;
  }
}

// The result is a byte count. E2 82 lacks its third byte, so the cut falls back to 2; with AC
// added all 5 bytes stay.
TEST(DecodeLine, SafeCutBacksOffOverAnUnfinishedCharacter) {
  EXPECT_EQ(utf8_safe_cut("ab\xE2\x82"), 2u);
  EXPECT_EQ(utf8_safe_cut("ab\xF0"), 2u);
  EXPECT_EQ(utf8_safe_cut("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(utf8_safe_cut("ab\xFF"), 3u) << "an invalid byte is no character to keep whole";
  EXPECT_EQ(utf8_safe_cut("abc"), 3u);
}

}  // namespace
}  // namespace velmora
