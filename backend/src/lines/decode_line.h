#pragma once
// Turning the bytes of one line into text.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace velmora {

// The text of one line: valid UTF-8, and without terminal escape sequences when `strip_ansi`.
std::string decode_line(std::string_view bytes, bool strip_ansi);

}  // namespace velmora
