#pragma once
// Removal of terminal escape sequences from a line of text.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

namespace velmora {

// The sequences removed, as a regular expression (leftmost-first alternation). The stripper below
// is a byte state machine that removes exactly the matches of this pattern; the pattern itself is
// kept for the test that compares the two.
inline constexpr std::string_view kAnsiEscapePattern =
    R"(\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_])";

// `text` without the matches of kAnsiEscapePattern.
std::string strip_ansi_escapes(std::string_view text);

// Whether `text` holds an ESC byte (a plain loop for short texts, a byte search for longer ones).
bool contains_escape(std::string_view text);

}  // namespace velmora
