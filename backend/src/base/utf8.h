#pragma once
// UTF-8 repair for text from outside (files, pipes, tools): what reaches the page is always
// valid UTF-8.
//
// Thread-safety: pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// `bytes` as UTF-8, each maximal invalid subpart replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that does not end inside an unfinished UTF-8
// sequence (it backs off at most 3 bytes).
std::size_t utf8_safe_cut(std::string_view bytes);

}  // namespace velmora
