#include "ssh/private_key.h"

#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/text.h"
#include "ssh/key_cost.h"
#include "ssh/openssh_key.h"
#include "ssh/ppk_key.h"

namespace velmora {
namespace {

constexpr std::string_view kPuttyMagic = "PuTTY-User-Key-File-";

bool is_putty_text(std::string_view text) {
  return trim_unicode_white_space(text).substr(0, kPuttyMagic.size()) == kPuttyMagic;
}

SshKeyPtr adopt(ssh_key key) { return SshKeyPtr(key, [](ssh_key k) { ssh_key_free(k); }); }

// Called by libssh (and OpenSSL through it) when the key is encrypted and no passphrase was
// given: it records the call and refuses, so nothing ever reads the terminal.
int refuse_prompt(const char*, char*, std::size_t, int, int, void* userdata) {
  *static_cast<bool*>(userdata) = true;
  return -1;
}

KeyParse import_with_libssh(const std::string& text, const std::optional<std::string>& passphrase) {
  bool asked = false;
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase ? passphrase->c_str() : nullptr,
                                         &refuse_prompt, &asked, &key);
  if (rc == SSH_OK && key != nullptr) return adopt(key);
  if (asked) return KeyParseError{true, "the key is encrypted"};
  if (passphrase) return KeyParseError{false, "wrong passphrase or unreadable key"};
  return KeyParseError{false, "unrecognised key format"};
}

int give_passphrase(char* buffer, int size, int, void* userdata) {
  const auto* passphrase = static_cast<const std::string*>(userdata);
  if (passphrase == nullptr || passphrase->size() > static_cast<std::size_t>(size)) return -1;
  passphrase->copy(buffer, passphrase->size());
  return static_cast<int>(passphrase->size());
}

// The PEM text read by OpenSSL into an openssh-key-v1 text; nothing when it is no Ed25519 key.
std::optional<std::string> ed25519_as_openssh(const std::string& text,
                                              const std::optional<std::string>& passphrase) {
  BIO* input = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  std::string empty;
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(input, nullptr, &give_passphrase,
                                           const_cast<std::string*>(passphrase ? &*passphrase : &empty));
  BIO_free(input);
  if (pkey == nullptr) return std::nullopt;
  std::string seed(32, '\0'), public_key(32, '\0');
  std::size_t seed_length = seed.size(), public_length = public_key.size();
  bool ok = EVP_PKEY_id(pkey) == EVP_PKEY_ED25519 &&
            EVP_PKEY_get_raw_private_key(pkey, reinterpret_cast<unsigned char*>(seed.data()), &seed_length) == 1 &&
            EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(public_key.data()), &public_length) == 1 &&
            seed_length == 32 && public_length == 32;
  EVP_PKEY_free(pkey);
  std::optional<std::string> converted;
  if (ok) {
    auto parts = ed25519_key_parts(seed, public_key);
    converted = openssh_private_key_text(parts);
    OPENSSL_cleanse(parts.private_fields.data(), parts.private_fields.size());
  }
  OPENSSL_cleanse(seed.data(), seed.size());
  return converted;
}

KeyParse parse_other_formats(const std::string& text, const std::optional<std::string>& passphrase) {
  KeyParse parsed = import_with_libssh(text, passphrase);
  auto* key = std::get_if<SshKeyPtr>(&parsed);
  bool pem = text.find("-----BEGIN OPENSSH PRIVATE KEY-----") == std::string::npos;
  if (key == nullptr || ssh_key_type(key->get()) != SSH_KEYTYPE_ED25519 || !pem) return parsed;
  auto converted = ed25519_as_openssh(text, passphrase);
  if (!converted) return KeyParseError{false, "unreadable Ed25519 key"};
  KeyParse reimported = import_with_libssh(*converted, std::nullopt);
  OPENSSL_cleanse(converted->data(), converted->size());
  return reimported;
}

}  // namespace

KeyParse parse_private_key(std::string_view text, const std::optional<std::string>& passphrase) {
  if (!is_putty_text(text)) {
    // Before anyone is asked for a passphrase: the derivation it would start cannot be stopped.
    if (auto cost = check_key_derivation_cost(text); !cost) return KeyParseError{false, cost.error().text()};
    return parse_other_formats(std::string(text), passphrase);
  }
  auto converted = read_ppk_key(trim_unicode_white_space(text), passphrase);
  if (!converted) return KeyParseError{false, converted.error().text()};
  KeyParse imported = import_with_libssh(*converted, std::nullopt);
  OPENSSL_cleanse(converted->data(), converted->size());
  return imported;
}

bool key_is_encrypted(std::string_view text, const KeyParseError& error) {
  if (error.encrypted) return true;
  if (!is_putty_text(text)) return false;
  constexpr std::string_view kEncryption = "Encryption:";
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kEncryption.size()) == kEncryption &&
        trim_unicode_white_space(line.substr(kEncryption.size())) != "none") {
      return true;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

std::string describe_key_error(std::string_view text, const KeyParseError& error) {
  auto trimmed = trim_unicode_white_space(text);
  if (trimmed.substr(0, kPuttyMagic.size() + 1) == "PuTTY-User-Key-File-1") {
    return "this is an old PuTTY key (format 1). Open it in PuTTYgen and save it again.";
  }
  if (trimmed.substr(0, kPuttyMagic.size()) == kPuttyMagic) {
    return error.text +
           ". PuTTY keys of format 2 and 3 with RSA, ECDSA or Ed25519 are supported; for others, "
           "use PuTTYgen \u2192 Conversions \u2192 Export OpenSSH key.";
  }
  return error.text + ". OpenSSH, PEM / PKCS#8 and PuTTY .ppk keys are supported.";
}

}  // namespace velmora
