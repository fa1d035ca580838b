#pragma once
// Turning the bytes of one line into text.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

namespace velmora {

// `bytes` as UTF-8, each maximal invalid subpart replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text of one line: valid UTF-8, and without terminal escape sequences when `strip_ansi`.
std::string decode_line(std::string_view bytes, bool strip_ansi);

// The length of the longest prefix of `bytes` that does not end inside an unfinished UTF-8
// sequence (it backs off at most 3 bytes).
std::size_t utf8_safe_cut(std::string_view bytes);

}  // namespace velmora
