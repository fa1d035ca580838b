#pragma once
// Base64 with the standard alphabet and "=" padding.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string base64_encode(std::string_view bytes);

// Strict: only the standard alphabet, length a multiple of 4, canonical padding and no stray
// bits. Anything else is nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmora
