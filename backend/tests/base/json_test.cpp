/*
 * Covers JSON parsing and writing at their edges: error positions, the nesting limit, invalid
 * UTF-8 and the pretty layout, plus the order in which wrapped errors are joined.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace velmora {
namespace {

TEST(ParseJson, RefusesWhatWouldHurtLaterAndNamesThePlace) {
  // Lines and columns count from 1, so the stray x in "{} x" is at column 4. The last case nests
  // 600 arrays to pass the limit of 512.
  struct Case {
    std::string text;
    std::string error_start;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "parse error at line 1, column 1"},
      {"{} x", "parse error at line 1, column 4"},
      {"", "parse error at line 1, column 1"},
      {std::string(600, '[') + std::string(600, ']'), "The JSON text is nested more than 512"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 20);
    // rfind with position 0 tests for a prefix, so the rest of the message may vary.
    EXPECT_EQ(parsed.error().text().rfind(c.error_start, 0), 0u) << parsed.error().text();
  }
  EXPECT_EQ(parse_json(" [1, {\"a\": null}] ")->dump(), "[1,{\"a\":null}]");
}

// The reader quotes the bytes it stopped at; here they are the first two of U+FFFD.
TEST(ParseJson, ErrorTextStaysValidUtf8WhenTheQuotedBytesCutACharacter) {
  auto parsed = parse_json("\xEF\xBF\xBD");
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(is_valid_utf8(parsed.error().text())) << parsed.error().text();
  // The two quoted bytes are a cut sequence and become one U+FFFD, which happens to equal the
  // input character.
  EXPECT_TRUE(parsed.error().text().ends_with("last read: '\xEF\xBF\xBD'")) << parsed.error().text();
}

TEST(DumpJson, ReplacesBadUtf8InsteadOfThrowing) {
  // The literal is split because the hex escape would otherwise take the b as another digit.
  Json value = {{"text", std::string("a\xFF" "b")}};
  EXPECT_EQ(dump_json(value), "{\"text\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(DumpJsonPretty, SortsKeysAndKeepsEmptyContainersOnOneLine) {
  auto value = parse_json(R"({"b":1,"a":[],"c":{},"d":"é\u0001"})");
  EXPECT_EQ(dump_json_pretty(*value),
            "{\n  \"a\": [],\n  \"b\": 1,\n  \"c\": {},\n  \"d\": \"é\\u0001\"\n}");
}

TEST(Error, ChainJoinsOutermostFirst) {
  Error error = Error("No such file").wrap("Couldn't open log").wrap("Source failed");
  EXPECT_EQ(error.text(), "Source failed: Couldn't open log: No such file");
}

}  // namespace
}  // namespace velmora
