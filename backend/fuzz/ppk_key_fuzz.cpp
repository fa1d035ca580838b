// The PuTTY key reader past its MAC check: the target writes a correct .ppk file (format 2 or 3,
// plain or aes256-cbc, Argon2 kept cheap) around key blobs the fuzzer chooses, as PuTTYgen
// would, and reads it back the way the key-file login does.
// Input: one control byte (format, encryption, type), the comment's length, the public blob's
// length (two bytes), then comment, public blob and private blob.
// Property: a file written correctly with a passphrase reads with that passphrase: any failure
// is about the blobs ("malformed key file", "unsupported key type"), never the MAC, the
// passphrase or the derivation.

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string>

#include "base/base64.h"
#include "base/utf8.h"
#include "fuzz_input.h"
#include "ssh/openssh_key.h"
#include "ssh/ppk_key.h"
#include "ssh/private_key.h"
#include "ssh/wire.h"

namespace velmora::fuzz {
namespace {

constexpr std::string_view kPassphrase = "velmora-key-pass";
constexpr std::string_view kSalt = "0123456789abcdef";
constexpr std::string_view kTypes[] = {"ssh-rsa", "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384"};

struct Keys {
  std::string cipher, iv, mac;
};

std::string sha1(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
  return text;
}

Keys derive(int version, bool encrypted, std::uint32_t memory) {
  const std::string pass = encrypted ? std::string(kPassphrase) : std::string();
  if (version == 2) {
    std::string zero(4, '\0'), one("\0\0\0\1", 4);
    return {(sha1(zero + pass) + sha1(one + pass)).substr(0, 32), std::string(16, '\0'),
            sha1("putty-private-key-file-mac-key" + pass)};
  }
  if (!encrypted) return {};
  std::string out(80, '\0');
  int rc = argon2_hash(1, memory, 1, pass.data(), pass.size(), kSalt.data(), kSalt.size(), out.data(), out.size(),
                       nullptr, 0, Argon2_id, ARGON2_VERSION_13);
  FUZZ_CHECK(rc == ARGON2_OK);
  return {out.substr(0, 32), out.substr(32, 16), out.substr(48, 32)};
}

std::string encrypt(std::string_view plain, const Keys& keys) {
  std::string cipher(plain.size(), '\0');
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(keys.cipher.data()),
                     reinterpret_cast<const unsigned char*>(keys.iv.data()));
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(context);
  return cipher;
}

std::string mac(int version, const Keys& keys, std::string_view covered) {
  static const unsigned char kNoKey = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const void* key = keys.mac.empty() ? static_cast<const void*>(&kNoKey) : keys.mac.data();
  HMAC(version == 2 ? EVP_sha1() : EVP_sha256(), key, static_cast<int>(keys.mac.size()),
       reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), out, &length);
  return hex(std::string_view(reinterpret_cast<char*>(out), length));
}

// "{name}: N" and the Base64 text in lines of 64 characters.
std::string lines_block(std::string_view name, std::string_view bytes) {
  std::string text = base64_encode(bytes);
  std::string block;
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += 64, ++count) block += text.substr(at, 64) + "\n";
  return std::string(name) + ": " + std::to_string(count) + "\n" + block;
}

// One line of valid UTF-8.
std::string comment_text(std::string_view bytes) {
  std::string text = to_valid_utf8(bytes);
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t control = input.byte();
  const int version = (control & 1) ? 3 : 2;
  const bool encrypted = (control & 2) != 0;
  const std::string type(kTypes[(control >> 2) & 3]);
  const std::uint32_t memory = 8u << ((control >> 4) & 3);  // 8 to 64 KiB
  std::size_t comment_length = input.byte();
  std::size_t public_length = input.byte() | (std::size_t(input.byte()) << 8);
  std::string_view rest = input.rest();
  const std::string comment = comment_text(rest.substr(0, comment_length));
  rest.remove_prefix(std::min(rest.size(), comment_length));
  const std::string public_blob(rest.substr(0, public_length));
  rest.remove_prefix(std::min(rest.size(), public_length));
  std::string private_blob(rest);
  if (encrypted) private_blob.resize((private_blob.size() + 15) / 16 * 16, '\0');

  const std::string encryption = encrypted ? "aes256-cbc" : "none";
  const Keys keys = derive(version, encrypted, memory);
  std::string text = "PuTTY-User-Key-File-" + std::to_string(version) + ": " + type + "\n" +
                     "Encryption: " + encryption + "\n" + "Comment: " + comment + "\n" +
                     lines_block("Public-Lines", public_blob);
  if (version == 3 && encrypted) {
    text += "Key-Derivation: Argon2id\nArgon2-Memory: " + std::to_string(memory) +
            "\nArgon2-Passes: 1\nArgon2-Parallelism: 1\nArgon2-Salt: " + hex(kSalt) + "\n";
  }
  text += lines_block("Private-Lines", encrypted ? encrypt(private_blob, keys) : private_blob);
  text += "Private-MAC: " +
          mac(version, keys,
              ssh_string(type) + ssh_string(encryption) + ssh_string(comment) + ssh_string(public_blob) +
                  ssh_string(private_blob)) +
          "\n";

  const std::optional<std::string> passphrase =
      encrypted ? std::optional<std::string>(std::string(kPassphrase)) : std::nullopt;
  auto converted = read_ppk_key(text, passphrase);
  if (!converted) {
    const std::string& reason = converted.error().text();
    FUZZ_CHECK(reason == "malformed key file" || reason.starts_with("unsupported key type "));
    return 0;
  }
  FUZZ_CHECK(converted->starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));
  KeyParse imported = parse_private_key(text, passphrase);
  if (const auto* failure = std::get_if<KeyParseError>(&imported)) FUZZ_CHECK(!failure->encrypted);
  return 0;
}
