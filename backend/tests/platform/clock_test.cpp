/*
 * Checks the two UTC formatters, time of day and full timestamp, on fixed instants: an ordinary
 * one, a leap day and one before 1970.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(Clock, FormatsUtcTimes) {
  system_clock::time_point t{seconds(1765893807)};  // 2025-12-16T14:03:27Z
  EXPECT_EQ(utc_time_of_day(t), "14:03:27 UTC");
  EXPECT_EQ(utc_timestamp(t), "2025-12-16T14:03:27Z");
  system_clock::time_point leap{seconds(951782400)};  // 2000-02-29
  EXPECT_EQ(utc_timestamp(leap), "2000-02-29T00:00:00Z");
}

TEST(Clock, TimesBefore1970CountAsTheEpoch) {
  system_clock::time_point before{seconds(-5)};
  EXPECT_EQ(utc_time_of_day(before), "00:00:00 UTC");
  EXPECT_EQ(utc_timestamp(before), "1970-01-01T00:00:00Z");
  // No instant is given here, so only the length is compared: a text like 2025-12-16T14:03:27Z has
  // 20 characters.
  EXPECT_EQ(utc_timestamp().size(), 20u);
}

}  // namespace
}  // namespace velmora
