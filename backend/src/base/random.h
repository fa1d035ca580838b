#pragma once
// Random values from the operating system's generator (OpenSSL RAND_bytes).

#include <cstddef>
#include <string>

namespace velmora {

// `count` random bytes. Aborts the program if the generator fails: nothing here can go on safely
// without randomness.
std::string random_bytes(std::size_t count);

// A random version-4 UUID: 36 lower-case characters with hyphens.
std::string new_uuid_v4();

// `count` random lower-case hexadecimal digits.
std::string random_hex(std::size_t count);

}  // namespace velmora
