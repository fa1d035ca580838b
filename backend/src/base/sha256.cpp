/*
 * Hashes in one EVP call; the hex form is built from the raw digest, so a failed digest comes out
 * as empty text there too.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

namespace velmora {

std::string sha256_digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : sha256_digest(bytes)) {
    // High nibble first: 0x3A becomes "3a".
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

}  // namespace velmora
