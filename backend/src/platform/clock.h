#pragma once
// Wall-clock readings in the forms the back end shows and passes on.
//
// Thread-safety: pure functions, any thread.

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

// Whole seconds since 1970-01-01 00:00:00 UTC; a time before 1970 counts as 0.
std::int64_t unix_seconds(std::chrono::system_clock::time_point when);

// "HH:MM:SS UTC" of `when` ("00:00:00 UTC" before 1970).
std::string utc_time_of_day(std::chrono::system_clock::time_point when);
std::string utc_time_of_day();

// RFC 3339 in whole seconds, "YYYY-MM-DDTHH:MM:SSZ" (the epoch before 1970).
std::string utc_timestamp(std::chrono::system_clock::time_point when);
std::string utc_timestamp();

}  // namespace velmora
