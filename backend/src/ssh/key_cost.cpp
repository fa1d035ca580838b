#include "ssh/key_cost.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/base64.h"
#include "ssh/wire.h"

namespace velmora {
namespace {

constexpr const char* kBadParameters = "unsupported key parameters";
constexpr std::string_view kOpensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kOpensshEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kPkcs8Begin = "-----BEGIN ENCRYPTED PRIVATE KEY-----";

// The decoded body of an openssh-key-v1 armour; nothing when the text has none.
std::optional<std::string> openssh_body(std::string_view text) {
  auto begin = text.find(kOpensshBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  auto body = text.substr(begin + kOpensshBegin.size());
  auto end = body.find(kOpensshEnd);
  if (end == std::string_view::npos) return std::nullopt;
  std::string encoded;
  for (char c : body.substr(0, end)) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') encoded.push_back(c);
  }
  return base64_decode(encoded);
}

// The bcrypt rounds an openssh-key-v1 body asks for; nothing when it uses no bcrypt.
std::optional<std::uint32_t> bcrypt_rounds(std::string_view body) {
  constexpr std::string_view kMagic("openssh-key-v1\0", 15);
  if (body.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  WireReader reader(body.substr(kMagic.size()));
  auto cipher = reader.string();
  auto kdf = reader.string();
  auto options = reader.string();
  if (!cipher || !kdf || !options || *kdf != "bcrypt") return std::nullopt;
  WireReader fields(*options);
  if (!fields.string()) return std::nullopt;  // the salt
  return fields.u32();
}

std::optional<std::int64_t> integer(const ASN1_INTEGER* value) {
  std::int64_t out = 0;
  if (value == nullptr || ASN1_INTEGER_get_int64(&out, value) != 1) return std::nullopt;
  return out;
}

// The iterations of an encrypted PKCS#8 key's password-based scheme (PBES2 with PBKDF2, or the
// older PBES1 forms); nothing when it uses another key derivation.
std::optional<std::int64_t> scheme_iterations(const X509_ALGOR* scheme) {
  const ASN1_TYPE* parameter = scheme->parameter;
  if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) return std::nullopt;
  std::optional<std::int64_t> iterations;
  if (OBJ_obj2nid(scheme->algorithm) == NID_pbes2) {
    auto* pbes2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameter));
    if (pbes2 == nullptr) return std::nullopt;
    const X509_ALGOR* kdf = pbes2->keyfunc;
    if (kdf != nullptr && OBJ_obj2nid(kdf->algorithm) == NID_id_pbkdf2 && kdf->parameter != nullptr &&
        kdf->parameter->type == V_ASN1_SEQUENCE) {
      auto* pbkdf2 = static_cast<PBKDF2PARAM*>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf->parameter));
      if (pbkdf2 != nullptr) iterations = integer(pbkdf2->iter).value_or(-1);
      PBKDF2PARAM_free(pbkdf2);
    }
    PBE2PARAM_free(pbes2);
    return iterations;
  }
  auto* pbes1 = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), parameter));
  if (pbes1 != nullptr) iterations = integer(pbes1->iter).value_or(-1);
  PBEPARAM_free(pbes1);
  return iterations;
}

// Reading the armour needs no passphrase; a PEM header that asks for one is refused, so
// OpenSSL never prompts on a terminal.
int no_passphrase(char*, int, int, void*) { return -1; }

std::optional<std::int64_t> pkcs8_iterations(std::string_view text) {
  auto begin = text.find(kPkcs8Begin);
  if (begin == std::string_view::npos) return std::nullopt;
  auto armour = text.substr(begin);
  BIO* input = BIO_new_mem_buf(armour.data(), static_cast<int>(armour.size()));
  if (input == nullptr) return std::nullopt;
  X509_SIG* encrypted = PEM_read_bio_PKCS8(input, nullptr, &no_passphrase, nullptr);
  BIO_free(input);
  if (encrypted == nullptr) return std::nullopt;
  const X509_ALGOR* scheme = nullptr;
  X509_SIG_get0(encrypted, &scheme, nullptr);
  auto iterations = scheme != nullptr ? scheme_iterations(scheme) : std::nullopt;
  X509_SIG_free(encrypted);
  return iterations;
}

}  // namespace

Status check_key_derivation_cost(std::string_view text) {
  if (auto body = openssh_body(text)) {
    if (auto rounds = bcrypt_rounds(*body); rounds && *rounds > kMaxBcryptRounds) return Error(kBadParameters);
  }
  // A negative count is one that did not fit: refused like a huge one.
  if (auto iterations = pkcs8_iterations(text); iterations && (*iterations < 0 || *iterations > kMaxPbkdf2Iterations)) {
    return Error(kBadParameters);
  }
  return {};
}

}  // namespace velmora
