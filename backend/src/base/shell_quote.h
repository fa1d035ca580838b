#pragma once
// Quoting for POSIX shells: one argument becomes one shell word.

#include <string>
#include <string_view>

namespace velmora {

// `text` unchanged when it is non-empty and made only of ASCII letters, digits and "_-.,:/=@%+";
// otherwise the text between single quotes, each ' written as '\''. Pure, never fails.
std::string shell_quote(std::string_view text);

}  // namespace velmora
