/*
 * Pins down how loosely typed JSON fields are read: a value of the wrong type, a missing key and a
 * container that is no object all give nothing instead of an error. The option reader for integers
 * bends numbers into range, while json_int64 accepts only exact integers.
 */
#include "base/json_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(GetStrField, OnlyANonEmptyTextCounts) {
  // A blank text is kept, because only the zero-length one counts as absent; there is no trimming.
  Json object = {{"empty", ""}, {"number", 5}, {"blank", " "}, {"text", "a"}, {"null", nullptr}};
  EXPECT_EQ(get_str_field(object, "text"), "a");
  EXPECT_EQ(get_str_field(object, "blank"), " ");
  for (const char* absent : {"empty", "number", "missing", "null"}) {
    EXPECT_EQ(get_str_field(object, absent), std::nullopt) << absent;
  }
  EXPECT_EQ(get_str_field(Json::array({"text"}), "text"), std::nullopt);
  EXPECT_EQ(get_str_field(Json("text"), "text"), std::nullopt);
}

TEST(ReadIntOption, NumbersAreTruncatedAndClampedAndEverythingElseIsAbsent) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* json;
    std::optional<std::int64_t> want;
  };
  // Truncation goes towards zero, so -5.9 gives -5 and not -6. 18446744073709551615 still fits an
  // unsigned 64-bit integer, and one more does not; both must end at kMax. 9223372036854775808.0
  // is 2^63, one past kMax, where a plain cast from double would be undefined.
  const Case cases[] = {
      {"5.9", 5},
      {"-5.9", -5},
      {"22.9", 22},
      {"2e1", 20},
      {"22", 22},
      {"-22", -22},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},
      {"1e300", kMax},
      {"-1e300", kMin},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808.0", kMax},
      {"\"12\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    Json object = {{"port", Json::parse(c.json)}};
    EXPECT_EQ(read_int_option(object, "port"), c.want) << c.json;
  }
  EXPECT_EQ(read_int_option(Json::object(), "port"), std::nullopt);
  EXPECT_EQ(read_int_option(Json::array({22}), "port"), std::nullopt);
}

TEST(ReadBoolOption, OnlyJsonTrueAndFalseCount) {
  // Neither the numbers 1 and 0 nor the text "true" is converted to a bool.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"true", true}, {"false", false}, {"\"true\"", std::nullopt}, {"1", std::nullopt}, {"0", std::nullopt},
      {"null", std::nullopt}, {"[true]", std::nullopt},
  };
  for (const auto& [json, want] : cases) {
    EXPECT_EQ(read_bool_option(Json{{"follow", Json::parse(json)}}, "follow"), want) << json;
  }
  EXPECT_EQ(read_bool_option(Json::object(), "follow"), std::nullopt);
  EXPECT_EQ(read_bool_option(Json::array({true}), "follow"), std::nullopt);
}

TEST(JsonInt64, OnlyIntegersInTheSignedRangeCount) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(json_int64(Json::parse("3")), 3);
  EXPECT_EQ(json_int64(Json::parse("-3")), -3);
  EXPECT_EQ(json_int64(Json::parse("9223372036854775807")), kMax);
  EXPECT_EQ(json_int64(Json::parse("-9223372036854775808")), kMin);
  // The first text is kMax + 1, which is refused here although read_int_option would clamp it.
  // "3e0" and "3600.0" have whole values, but their notation makes them floating-point numbers to
  // the parser, so they are refused too.
  for (const char* text : {"9223372036854775808", "1.5", "3e0", "3600.0", "\"3\"", "true", "null"}) {
    EXPECT_EQ(json_int64(Json::parse(text)), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace velmora
