/*
 * Turns system-clock times into whole Unix seconds and UTC text. Both formatters go through
 * unix_seconds, so they share its rounding and its floor at zero; the overloads without an
 * argument read the clock once and pass that reading on.
 */
#include "platform/clock.h"

#include <cstdio>

namespace velmora {

std::int64_t unix_seconds(std::chrono::system_clock::time_point when) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

std::string utc_time_of_day(std::chrono::system_clock::time_point when) {
  auto of_day = unix_seconds(when) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", int(of_day / 3600), int(of_day % 3600 / 60),
                int(of_day % 60));
  return text;
}

std::string utc_time_of_day() { return utc_time_of_day(std::chrono::system_clock::now()); }

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto seconds = unix_seconds(when);
  // Whole days since the epoch give the date and the remainder the time: 90061 seconds is day 1
  // plus 3661, so 1970-01-02T01:01:01Z.
  sys_days day{days{seconds / 86400}};
  year_month_day date{day};
  auto of_day = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(of_day / 3600),
                int(of_day % 3600 / 60), int(of_day % 60));
  return text;
}

std::string utc_timestamp() { return utc_timestamp(std::chrono::system_clock::now()); }

}  // namespace velmora
