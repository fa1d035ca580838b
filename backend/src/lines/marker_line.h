#pragma once
// Marker lines: separators the back end writes into a source's line stream, such as
// "──── file rotated (14:03:27 UTC) ────". They are sent marked and never pass a splitter.
//
// Thread-safety: pure functions, any thread.

#include <chrono>
#include <string>
#include <string_view>

namespace velmora {

// "──── <words> (<HH:MM:SS> UTC) ────" for `when`, by default now.
std::string marker_line(std::string_view words,
                        std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace velmora
