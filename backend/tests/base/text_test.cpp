#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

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

}  // namespace
}  // namespace velmora
