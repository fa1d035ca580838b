#pragma once
// Text helpers shared by the layers that turn outside bytes into page text.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

namespace velmora {

// `bytes` as UTF-8, each maximal invalid subpart replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace velmora
