/*
 * Draws bytes from OpenSSL and writes them as hexadecimal text; the UUID and hex functions both go
 * through random_bytes, so its abort on failure covers them too.
 */
#include "base/random.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace velmora {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string to_hex(const std::string& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Unsigned, so that the shift yields an index of 0 to 15.
  for (unsigned char byte : bytes) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    std::fputs("velmora: the random number generator failed\n", stderr);
    std::abort();
  }
  return bytes;
}

std::string new_uuid_v4() {
  std::string bytes = random_bytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string random_hex(std::size_t count) {
  // Rounds up for odd counts: 5 digits take 3 bytes, giving 6 digits cut to 5.
  return to_hex(random_bytes((count + 1) / 2)).substr(0, count);
}

}  // namespace velmora
