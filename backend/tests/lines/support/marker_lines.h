#pragma once
// Recognising the marker lines a source sends ("──── <words> (HH:MM:SS UTC) ────").

#include <string>

namespace velmora::testing {

inline bool is_marker(const std::string& line, const std::string& words) {
  return line.starts_with("\u2500\u2500\u2500\u2500 " + words + " (") && line.ends_with(" UTC) \u2500\u2500\u2500\u2500");
}

}  // namespace velmora::testing
