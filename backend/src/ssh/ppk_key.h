#pragma once
// The reader of PuTTY private-key files (.ppk) of format 2 and 3, RSA, ECDSA and Ed25519, plain
// or aes256-cbc. libssh reads none of them, so the key is rebuilt as an openssh-key-v1 text.
// Argon2 parameters and line counts are bounded before any key derivation: a crafted file must
// not ask for terabytes of memory or endless work.
//
// Thread-safety: pure functions, any thread (an encrypted v3 key costs an Argon2 run).

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora {

inline constexpr std::uint64_t kMaxArgon2MemoryKiB = 1u << 20;  // 1 GiB
inline constexpr std::uint64_t kMaxArgon2Passes = 1000;
inline constexpr std::uint64_t kMaxArgon2CostKiBPasses = 1u << 20;  // memory × passes: 1 GiB·pass
inline constexpr std::uint64_t kMaxArgon2Parallelism = 64;
inline constexpr std::uint64_t kMaxPpkLines = 10000;

// The key as an unencrypted openssh-key-v1 text, or the reason in the reader's words. An
// encrypted file without `passphrase` fails at once ("the key is encrypted").
Result<std::string> read_ppk_key(std::string_view text, const std::optional<std::string>& passphrase);

}  // namespace velmora
