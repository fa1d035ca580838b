#include "ssh/openssh_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>

#include "base/base64.h"
#include "ssh/wire.h"

namespace velmora {

std::string openssh_private_key_text(const OpensshKeyParts& parts) {
  std::uint32_t check = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
  std::string section = wire_u32(check) + wire_u32(check) + ssh_string(parts.type) + parts.private_fields +
                        ssh_string("");  // comment
  for (char pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);
  std::string blob = std::string("openssh-key-v1", 15) + ssh_string("none") + ssh_string("none") +
                     ssh_string("") + wire_u32(1) + ssh_string(parts.public_blob) + ssh_string(section);
  std::string encoded = base64_encode(blob);
  std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t at = 0; at < encoded.size(); at += 70) text += encoded.substr(at, 70) + "\n";
  text += "-----END OPENSSH PRIVATE KEY-----\n";
  OPENSSL_cleanse(section.data(), section.size());
  OPENSSL_cleanse(blob.data(), blob.size());
  OPENSSL_cleanse(encoded.data(), encoded.size());
  return text;
}

OpensshKeyParts ed25519_key_parts(std::string_view seed, std::string_view public_key) {
  OpensshKeyParts parts;
  parts.type = "ssh-ed25519";
  parts.public_blob = ssh_string(parts.type) + ssh_string(public_key);
  parts.private_fields =
      ssh_string(public_key) + ssh_string(std::string(seed) + std::string(public_key));
  return parts;
}

}  // namespace velmora
