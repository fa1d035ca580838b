#pragma once
// Base64 with the standard alphabet and "=" padding, and its URL-safe form without padding.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string base64_encode(std::string_view bytes);

// Strict: only the standard alphabet, length a multiple of 4, canonical padding and no stray
// bits. Anything else is nothing.
std::optional<std::string> base64_decode(std::string_view text);

// The URL-safe alphabet ("-" and "_" for "+" and "/"), no padding.
std::string base64url_encode(std::string_view bytes);

// Strict as above: only the URL-safe alphabet, no padding, no stray bits.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace velmora
