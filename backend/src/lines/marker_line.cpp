/*
 * Sets the words and the UTC time between two rules. The reserve counts bytes: each rule takes 12,
 * three per character.
 */
#include "lines/marker_line.h"

#include "platform/clock.h"

namespace velmora {

std::string marker_line(std::string_view words, std::chrono::system_clock::time_point when) {
  static constexpr std::string_view kRule = "\u2500\u2500\u2500\u2500";
  std::string line;
  line.reserve(words.size() + 48);
  line.append(kRule).append(" ").append(words).append(" (").append(utc_time_of_day(when));
  line.append(") ").append(kRule);
  return line;
}

}  // namespace velmora
