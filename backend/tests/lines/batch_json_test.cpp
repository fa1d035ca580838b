/*
 * Checks that a JSON batch of lines can be turned into one text joined by line feeds, plus an id,
 * a count and a string of marks. Most inputs come from the project's own serialiser, so the two
 * sides are tested as a pair; handwritten JSON covers forms the serialiser is not asked for here.
 * Input that the joined form cannot represent exactly must be refused, not altered.
 */
#include "lines/batch_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Marks may be shorter than the texts; lines beyond their end get 0.
std::vector<PendingLine> pending(const std::vector<std::string>& texts, const std::vector<int>& marks = {}) {
  std::vector<PendingLine> out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.push_back({texts[i], std::uint8_t(i < marks.size() ? marks[i] : 0)});
  return out;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // An empty last line still adds its separator: "second" and "" give "second\n".
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "\n" : "") + texts[i];
  return out;
}

TEST(JoinLinesBatchTest, ReadsBackWhatTheSerialiserWrote) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> marks;
  };
  const std::vector<Case> cases = {
      {"plain lines", {"2026-11-05 INFO started", "second", ""}, {}},
      {"escapes", {"quote \" backslash \\ slash /", "tab\there\r\b\f", std::string("bell\x07") + "esc\x1b[0m"}, {}},
      {"UTF-8 as it is", {"grüße → 日本語 😀", "\xEF\xBF\xBD"}, {}},
      {"a marker line", {"a", "──── file rotated (08:00:00 UTC) ────", "b"}, {0, 1, 0}},
      {"one empty line", {""}, {}},
  };
  for (const auto& c : cases) {
    auto batch = join_lines_batch(lines_batch_json("src-1", pending(c.lines, c.marks)));
    ASSERT_TRUE(batch) << c.name;
    EXPECT_EQ(batch->id, "src-1") << c.name;
    // The count matters because the text alone cannot tell one empty line from none.
    EXPECT_EQ(batch->count, c.lines.size()) << c.name;
    EXPECT_EQ(batch->text, joined(c.lines)) << c.name;
    std::string marks;
    // Marks 0, 1, 0 read back as "010". A batch without marks gives an empty string, not a row of
    // zeros.
    for (int m : c.marks) marks += m ? '1' : '0';
    EXPECT_EQ(batch->marks, marks) << c.name;
  }
}

TEST(JoinLinesBatchTest, EscapedCodePointsBecomeUtf8) {
  // The pair d83d, de00 is one character beyond 16 bits and must become a single four-byte
  // sequence.
  auto batch = join_lines_batch(R"({"id":"s","lines":["\u00e9\u2192\ud83d\ude00\u001b"],"marks":null})");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->text, "é→😀\x1b");
}

// Whatever the joined form could not carry exactly goes to the page as JSON instead.
TEST(JoinLinesBatchTest, RefusesWhatTheJoinedFormCannotCarry) {
  // A line feed inside a line would look like a separator and break the count. The NUL case passes
  // its length of 3, as a plain C string would end after "a".
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a line feed in a line", lines_batch_json("s", pending({"a\nb"}))},
      {"an escaped line feed", R"({"id":"s","lines":["a\u000ab"],"marks":null})"},
      {"a NUL in a line", lines_batch_json("s", pending({std::string("a\0b", 3)}))},
      {"no lines", lines_batch_json("s", {})},
      {"a lone surrogate", R"({"id":"s","lines":["\udc00"],"marks":null})"},
      {"marks of another length", R"({"id":"s","lines":["a","b"],"marks":[0]})"},
      {"a mark that is not 0 or 1", R"({"id":"s","lines":["a"],"marks":[2]})"},
      {"keys in another order", R"({"lines":["a"],"id":"s","marks":null})"},
      {"an unfinished string", R"({"id":"s","lines":["a)"},
      {"text after the object", R"({"id":"s","lines":["a"],"marks":null} )"},
      {"a bad escape", R"({"id":"s","lines":["\x"],"marks":null})"},
      {"a short \\u escape", R"({"id":"s","lines":["\u12"],"marks":null})"},
  };
  for (const auto& [name, payload] : cases) EXPECT_FALSE(join_lines_batch(payload)) << name;
}

}  // namespace
}  // namespace velmora
