#include "ssh/ppk_key.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <charconv>
#include <vector>

#include "base/base64.h"
#include "ssh/openssh_key.h"
#include "ssh/wire.h"

namespace velmora {
namespace {

constexpr const char* kMalformed = "malformed key file";
constexpr const char* kBadParameters = "unsupported key parameters";

// Wipes what it holds when it goes: derived keys and decrypted private blobs.
struct Secret {
  std::string bytes;
  Secret() = default;
  explicit Secret(std::string value) : bytes(std::move(value)) {}
  Secret(Secret&&) = default;
  Secret& operator=(Secret&&) = default;
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

class Lines {
 public:
  explicit Lines(std::string_view text) : lines_(split_lines(text)) {}

  // The value of the next line "{name}: value".
  Result<std::string> field(std::string_view name) {
    if (next_ >= lines_.size()) return Error(kMalformed);
    std::string_view line = lines_[next_];
    if (line.substr(0, name.size()) != name || line.substr(name.size(), 2) != ": ") {
      return Error(kMalformed);
    }
    ++next_;
    return std::string(line.substr(name.size() + 2));
  }
  bool next_is(std::string_view name) const {
    return next_ < lines_.size() && lines_[next_].substr(0, name.size()) == name;
  }
  // "{name}: N" and the N Base64 lines after it, decoded.
  Result<std::string> block(std::string_view name);

 private:
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
};

Result<std::uint64_t> bounded_number(const std::string& text, std::uint64_t bound) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return Error(kBadParameters);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return Error(kMalformed);
  if (value > bound) return Error(kBadParameters);
  return value;
}

Result<std::string> Lines::block(std::string_view name) {
  auto count_text = field(name);
  if (!count_text) return std::move(count_text).error();
  auto count = bounded_number(*count_text, kMaxPpkLines);
  if (!count) return std::move(count).error();
  if (lines_.size() - next_ < *count) return Error(kMalformed);
  std::string joined;
  for (std::uint64_t i = 0; i < *count; ++i) joined += lines_[next_++];
  auto decoded = base64_decode(joined);
  if (!decoded) return Error(kMalformed);
  return std::move(*decoded);
}

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// The next `n` strings of `reader`, each kept in its wire form.
std::optional<std::string> wire_strings(WireReader& reader, int n) {
  std::string wire;
  for (int i = 0; i < n; ++i) {
    auto value = reader.string();
    if (!value) return std::nullopt;
    wire += ssh_string(*value);
  }
  return wire;
}

struct PpkFile {
  int version = 0;
  std::string algorithm, encryption, comment, public_blob, private_blob, mac;
  argon2_type kdf = Argon2_id;
  std::uint64_t memory = 0, passes = 0, parallelism = 0;
  std::string salt;
  bool encrypted() const { return encryption != "none"; }
};

Status read_argon2_fields(Lines& lines, PpkFile& file) {
  auto kdf = lines.field("Key-Derivation");
  if (!kdf) return std::move(kdf).error();
  if (*kdf == "Argon2id") file.kdf = Argon2_id;
  else if (*kdf == "Argon2i") file.kdf = Argon2_i;
  else if (*kdf == "Argon2d") file.kdf = Argon2_d;
  else return Error(kBadParameters);
  struct Bounded { const char* name; std::uint64_t bound; std::uint64_t* out; };
  for (auto [name, bound, out] : {Bounded{"Argon2-Memory", kMaxArgon2MemoryKiB, &file.memory},
                                  Bounded{"Argon2-Passes", kMaxArgon2Passes, &file.passes},
                                  Bounded{"Argon2-Parallelism", kMaxArgon2Parallelism, &file.parallelism}}) {
    auto text = lines.field(name);
    if (!text) return std::move(text).error();
    auto value = bounded_number(*text, bound);
    if (!value) return std::move(value).error();
    *out = *value;
  }
  // Key tools make keys that cost a fraction of this; more is a file made to stall the login.
  if (file.memory * file.passes > kMaxArgon2CostKiBPasses) return Error(kBadParameters);
  auto salt = lines.field("Argon2-Salt");
  if (!salt) return std::move(salt).error();
  auto bytes = from_hex(*salt);
  if (!bytes) return Error(kMalformed);
  file.salt = std::move(*bytes);
  return {};
}

Result<PpkFile> read_ppk_file(std::string_view text) {
  Lines lines(text);
  PpkFile file;
  for (int version : {2, 3}) {
    if (lines.next_is("PuTTY-User-Key-File-" + std::to_string(version) + ":")) file.version = version;
  }
  if (file.version == 0) return Error("unsupported PuTTY key format");
  auto algorithm = lines.field("PuTTY-User-Key-File-" + std::to_string(file.version));
  auto encryption = algorithm ? lines.field("Encryption") : Result<std::string>(Error(kMalformed));
  auto comment = encryption ? lines.field("Comment") : Result<std::string>(Error(kMalformed));
  if (!comment) return std::move(comment).error();
  file.algorithm = std::move(*algorithm);
  file.encryption = std::move(*encryption);
  file.comment = std::move(*comment);
  bool known_type = file.algorithm == "ssh-rsa" || file.algorithm == "ssh-ed25519" ||
                    file.algorithm.rfind("ecdsa-sha2-nistp", 0) == 0;
  if (!known_type) return Error("unsupported key type " + file.algorithm);
  if (file.encryption != "none" && file.encryption != "aes256-cbc") {
    return Error("unsupported encryption " + file.encryption);
  }
  auto public_blob = lines.block("Public-Lines");
  if (!public_blob) return std::move(public_blob).error();
  file.public_blob = std::move(*public_blob);
  if (file.version == 3 && file.encrypted()) {
    if (auto argon2 = read_argon2_fields(lines, file); !argon2) return std::move(argon2).error();
  }
  auto private_blob = lines.block("Private-Lines");
  if (!private_blob) return std::move(private_blob).error();
  file.private_blob = std::move(*private_blob);
  auto mac = lines.field("Private-MAC");
  auto mac_bytes = mac ? from_hex(*mac) : std::nullopt;
  if (!mac_bytes) return Error(kMalformed);
  file.mac = std::move(*mac_bytes);
  return file;
}

std::string sha1(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// The cipher key, IV and MAC key of the file for `passphrase` ("" for a plain file).
struct DerivedKeys {
  Secret cipher_key, iv, mac_key;
};

Result<DerivedKeys> derive_keys(const PpkFile& file, const std::string& passphrase) {
  DerivedKeys keys;
  if (file.version == 2) {
    std::string zero(4, '\0'), one("\0\0\0\1", 4);
    keys.cipher_key = Secret((sha1(zero + passphrase) + sha1(one + passphrase)).substr(0, 32));
    keys.iv = Secret(std::string(16, '\0'));
    keys.mac_key = Secret(sha1("putty-private-key-file-mac-key" + passphrase));
    return keys;
  }
  if (!file.encrypted()) return keys;  // v3 plain: empty MAC key
  Secret output(std::string(80, '\0'));
  int rc = argon2_hash(static_cast<uint32_t>(file.passes), static_cast<uint32_t>(file.memory),
                       static_cast<uint32_t>(file.parallelism), passphrase.data(), passphrase.size(),
                       file.salt.data(), file.salt.size(), output.bytes.data(), output.bytes.size(),
                       nullptr, 0, file.kdf, ARGON2_VERSION_13);
  if (rc != ARGON2_OK) return Error(kBadParameters);
  keys.cipher_key = Secret(output.bytes.substr(0, 32));
  keys.iv = Secret(output.bytes.substr(32, 16));
  keys.mac_key = Secret(output.bytes.substr(48, 32));
  return keys;
}

Result<Secret> decrypt_private_blob(const PpkFile& file, const DerivedKeys& keys) {
  if (!file.encrypted()) return Secret(file.private_blob);
  if (file.private_blob.size() % 16 != 0) return Error(kMalformed);
  Secret plain(std::string(file.private_blob.size(), '\0'));
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int written = 0;
  bool ok = context != nullptr &&
            EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(keys.cipher_key.bytes.data()),
                               reinterpret_cast<const unsigned char*>(keys.iv.bytes.data())) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
            EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.bytes.data()), &written,
                              reinterpret_cast<const unsigned char*>(file.private_blob.data()),
                              static_cast<int>(file.private_blob.size())) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!ok) return Error(kMalformed);
  return plain;
}

bool mac_matches(const PpkFile& file, const DerivedKeys& keys, const Secret& private_blob) {
  Secret data(ssh_string(file.algorithm) + ssh_string(file.encryption) + ssh_string(file.comment) +
              ssh_string(file.public_blob) + ssh_string(private_blob.bytes));
  const EVP_MD* digest = file.version == 2 ? EVP_sha1() : EVP_sha256();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char kNoKey = 0;
  const void* key = keys.mac_key.bytes.empty() ? static_cast<const void*>(&kNoKey)
                                                : keys.mac_key.bytes.data();
  if (HMAC(digest, key, static_cast<int>(keys.mac_key.bytes.size()),
           reinterpret_cast<const unsigned char*>(data.bytes.data()), data.bytes.size(), mac,
           &length) == nullptr) {
    return false;
  }
  return length == file.mac.size() && CRYPTO_memcmp(mac, file.mac.data(), length) == 0;
}

// The openssh-key-v1 parts from the public blob and the decrypted private blob.
Result<OpensshKeyParts> key_parts(const PpkFile& file, std::string_view private_blob) {
  WireReader pub(file.public_blob), priv(private_blob);
  auto type = pub.string();
  if (!type || *type != file.algorithm) return Error(kMalformed);
  OpensshKeyParts parts;
  parts.type = file.algorithm;
  parts.public_blob = file.public_blob;
  if (file.algorithm == "ssh-rsa") {
    auto e = pub.string(), n = pub.string();
    auto d = priv.string(), p = priv.string(), q = priv.string(), iqmp = priv.string();
    if (!e || !n || !d || !p || !q || !iqmp) return Error(kMalformed);
    for (auto field : {*n, *e, *d, *iqmp, *p, *q}) parts.private_fields += ssh_string(field);
  } else if (file.algorithm.rfind("ecdsa-sha2-", 0) == 0) {
    auto curve_and_point = wire_strings(pub, 2);
    auto d = priv.string();
    if (!curve_and_point || !d) return Error(kMalformed);
    parts.private_fields = *curve_and_point + ssh_string(*d);
  } else if (file.algorithm == "ssh-ed25519") {
    auto public_key = pub.string();
    auto seed = priv.string();
    if (!public_key || !seed || public_key->size() != 32 || seed->size() != 32) return Error(kMalformed);
    parts = ed25519_key_parts(*seed, *public_key);
  } else {
    return Error("unsupported key type " + file.algorithm);
  }
  return parts;
}

}  // namespace

Result<std::string> read_ppk_key(std::string_view text, const std::optional<std::string>& passphrase) {
  auto file = read_ppk_file(text);
  if (!file) return std::move(file).error();
  if (file->encrypted() && !passphrase) return Error("the key is encrypted");
  auto keys = derive_keys(*file, file->encrypted() ? *passphrase : std::string());
  if (!keys) return std::move(keys).error();
  auto private_blob = decrypt_private_blob(*file, *keys);
  if (!private_blob) return std::move(private_blob).error();
  if (!mac_matches(*file, *keys, *private_blob)) {
    return Error(file->encrypted() ? "wrong passphrase or corrupted key file" : "corrupted key file");
  }
  auto parts = key_parts(*file, private_blob->bytes);
  if (!parts) return std::move(parts).error();
  std::string key_text = openssh_private_key_text(*parts);
  OPENSSL_cleanse(parts->private_fields.data(), parts->private_fields.size());
  return key_text;
}

}  // namespace velmora
