#pragma once
// SHA-256 (OpenSSL's EVP digest).

#include <string>
#include <string_view>

namespace velmora {

// The 32-byte SHA-256 digest of `bytes`; empty only if the library fails.
std::string sha256_digest(std::string_view bytes);

// The same digest as 64 lower-case hexadecimal digits; empty only if the library fails.
std::string sha256_hex(std::string_view bytes);

}  // namespace velmora
