#pragma once
// Small text helpers shared by several subsystems.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// `text` without the leading and trailing characters that have the Unicode White_Space
// property (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). Bytes that are not valid UTF-8 are kept.
std::string_view trim_unicode_white_space(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The runs of `text` between characters of the White_Space property above; no empty words.
std::vector<std::string> split_at_unicode_white_space(std::string_view text);

// `text` with the ASCII letters A-Z lower-cased and every other byte as it was.
std::string ascii_lower(std::string_view text);


}  // namespace velmora
