#pragma once
// The cost a key file asks for to derive its key from the passphrase, checked before any reader
// starts on it: an OpenSSH key's bcrypt rounds and a PKCS#8 key's PBKDF2 iterations. The
// derivation cannot be interrupted, so a file patched to ask for billions of rounds would hold a
// thread for hours; anything far past what the usual key tools write is refused.
//
// Thread-safety: pure functions, any thread.

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace velmora {

// ssh-keygen writes 16 rounds unless told otherwise; a few hundred are seen in the wild.
inline constexpr std::uint32_t kMaxBcryptRounds = 1000;
// OpenSSL writes 2048 iterations; password-hashing advice stops below a million.
inline constexpr long kMaxPbkdf2Iterations = 10'000'000;

// Error("unsupported key parameters") when the file asks for more; OK for every other text
// (what it is, and whether it is well formed, is the readers' business).
Status check_key_derivation_cost(std::string_view text);

}  // namespace velmora
