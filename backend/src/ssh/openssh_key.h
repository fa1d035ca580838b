#pragma once
// Building an unencrypted "openssh-key-v1" private key in memory, the one form libssh imports
// for every key type, from the parts another format stores (PuTTY files, Ed25519 in PKCS#8).
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

namespace velmora {

// The key's public blob and the type-specific fields of its private section, both already in
// SSH wire encoding (e.g. Ed25519: string pk, string seed‖pk).
struct OpensshKeyParts {
  std::string type;  // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string public_blob;
  std::string private_fields;
};

// The armoured text ("-----BEGIN OPENSSH PRIVATE KEY-----" ...).
std::string openssh_private_key_text(const OpensshKeyParts& parts);

// The parts of an Ed25519 key from its 32-byte seed and public key.
OpensshKeyParts ed25519_key_parts(std::string_view seed, std::string_view public_key);

}  // namespace velmora
