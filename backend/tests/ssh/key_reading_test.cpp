// The pure parts of key and agent login: "~" expansion, the encrypted-key test of PuTTY files,
// the agent's identities answer.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "base/base64.h"
#include "base/support/temp_files.h"
#include "ssh/agent_client.h"
#include "ssh/home_path.h"
#include "ssh/key_cost.h"
#include "ssh/private_key.h"
#include "ssh/support/key_fixtures.h"
#include "ssh/wire.h"

namespace velmora {
namespace {

class HomeVariable {
 public:
  explicit HomeVariable(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) ::setenv("HOME", value, 1);
    else ::unsetenv("HOME");
  }
  ~HomeVariable() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(KeyPath, ALeadingTildeIsTheHomeFolderAndNeverAUserName) {
  HomeVariable home("/home/ann");
  struct Case {
    const char* path;
    const char* expanded;
  } cases[] = {
      {"~/.ssh/id_ed25519", "/home/ann/.ssh/id_ed25519"}, {"~\\\\/.ssh/id", "/home/ann/.ssh/id"},
      {"~ann/key", "/home/ann/ann/key"},                  {"~", "/home/ann/"},
      {"~/", "/home/ann/"},                               {"/keys/~id", "/keys/~id"},
      {" ~/id", " ~/id"},                                 {"relative/id", "relative/id"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.path), c.expanded) << c.path;
  HomeVariable slash("/");
  EXPECT_EQ(expand_home("~/id"), "/id");
  HomeVariable empty("");
  EXPECT_EQ(expand_home("~/.ssh/id_rsa"), ".ssh/id_rsa");  // an empty HOME counts as set
}

TEST(KeyParsing, APuttyFileIsEncryptedUnlessEveryEncryptionLineSaysNone) {
  const KeyParseError plain_error{false, "x"};
  struct Case {
    std::string text;
    bool encrypted;
  } cases[] = {
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n", false},
      {"PuTTY-User-Key-File-3: ssh-ed25519\r\nEncryption:  none \r\n", false},
      {"  PuTTY-User-Key-File-2: ssh-rsa\nEncryption: aes256-cbc\n", true},
      {"PuTTY-User-Key-File-2: ssh-rsa\nEncryption: None\n", true},
      {"PuTTY-User-Key-File-2: ssh-rsa\nEncryption:\n", true},
      {"PuTTY-User-Key-File-2: ssh-rsa\n Encryption: aes256-cbc\n", false},
      {"PuTTY-User-Key-File-1: ssh-rsa\nEncryption: aes256-cbc", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nEncryption: aes256-cbc\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(key_is_encrypted(c.text, plain_error), c.encrypted) << c.text;
  EXPECT_TRUE(key_is_encrypted("-----BEGIN ENCRYPTED PRIVATE KEY-----", KeyParseError{true, "x"}));
}

TEST(KeyParsing, OnlyPemEncryptedKeysCallThePassphraseCallback) {
  auto parsed = parse_private_key("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                  "DEK-Info: AES-128-CBC,00000000000000000000000000000000\n\nAAAA\n"
                                  "-----END RSA PRIVATE KEY-----\n",
                                  std::nullopt);
  ASSERT_TRUE(std::holds_alternative<KeyParseError>(parsed));
  EXPECT_TRUE(std::get<KeyParseError>(parsed).encrypted);
}

// The committed encrypted OpenSSH key with its bcrypt rounds replaced.
std::string openssh_key_with_rounds(std::uint32_t rounds) {
  std::string text = testing::read_file(testing::key_fixture("openssh-ed25519-enc.key"));
  auto begin = text.find('\n') + 1;
  auto end = text.find("-----END");
  std::string encoded;
  for (char c : text.substr(begin, end - begin)) {
    if (c != '\n') encoded.push_back(c);
  }
  std::string body = base64_decode(encoded).value();
  // magic (15), "aes256-ctr" (4 + 10), "bcrypt" (4 + 6), options (4), salt (4 + 16), rounds
  std::size_t at = 15 + 14 + 10 + 4 + 20;
  EXPECT_EQ(body.substr(at, 4), wire_u32(16));
  body.replace(at, 4, wire_u32(rounds));
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64_encode(body) + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

// An encrypted PKCS#8 armour whose PBKDF2 asks for `iterations`; the contents are never reached.
std::string pkcs8_with_iterations(int iterations) {
  unsigned char salt[16] = {1}, iv[16] = {2};
  X509_ALGOR* scheme = PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), iterations, salt, sizeof salt, iv, NID_hmacWithSHA256);
  X509_SIG* encrypted = X509_SIG_new();
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_getm(encrypted, &algorithm, &data);
  X509_ALGOR_copy(algorithm, scheme);
  ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_PKCS8(out, encrypted);
  char* bytes = nullptr;
  long size = BIO_get_mem_data(out, &bytes);
  std::string text(bytes, static_cast<std::size_t>(size));
  BIO_free(out);
  X509_SIG_free(encrypted);
  X509_ALGOR_free(scheme);
  return text;
}

TEST(KeyParsing, KeysThatAskForAbsurdDerivationWorkAreRefusedAndTheUsualCostsPass) {
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"bcrypt 16 rounds", openssh_key_with_rounds(16), false},
      {"bcrypt at the bound", openssh_key_with_rounds(kMaxBcryptRounds), false},
      {"bcrypt past the bound", openssh_key_with_rounds(kMaxBcryptRounds + 1), true},
      {"bcrypt 0xFFFFFFFF rounds", openssh_key_with_rounds(0xFFFFFFFF), true},
      {"PBKDF2 2048 iterations", pkcs8_with_iterations(2048), false},
      {"PBKDF2 past the bound", pkcs8_with_iterations(kMaxPbkdf2Iterations + 1), true},
      {"PBKDF2 2^31-1 iterations", pkcs8_with_iterations(0x7FFFFFFF), true},
  };
  for (const auto& c : cases) {
    auto cost = check_key_derivation_cost(c.text);
    EXPECT_EQ(!cost.ok(), c.refused) << c.name;
    if (!cost.ok()) {
      EXPECT_EQ(cost.error().text(), "unsupported key parameters") << c.name;
    }
  }
  // Refused before the passphrase is asked for, and before the derivation could start.
  for (const auto& passphrase : {std::optional<std::string>(), std::optional(testing::key_passphrase())}) {
    auto parsed = parse_private_key(openssh_key_with_rounds(0xFFFFFFFF), passphrase);
    ASSERT_TRUE(std::holds_alternative<KeyParseError>(parsed));
    EXPECT_FALSE(std::get<KeyParseError>(parsed).encrypted);
    EXPECT_EQ(std::get<KeyParseError>(parsed).text, "unsupported key parameters");
  }
  auto usual = parse_private_key(openssh_key_with_rounds(16), testing::key_passphrase());
  EXPECT_TRUE(std::holds_alternative<SshKeyPtr>(usual));
  auto pkcs8 = parse_private_key(testing::read_file(testing::key_fixture("pkcs8-rsa-enc.key")), testing::key_passphrase());
  EXPECT_TRUE(std::holds_alternative<SshKeyPtr>(pkcs8));
}

TEST(AgentIdentities, AnswersOtherThanAnIdentityListAreEmptyAndBrokenListsAreErrors) {
  auto listed = parse_identities_answer(std::string("\x0c\0\0\0\1\0\0\0\2ab\0\0\0\1c", 16));
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].blob, "ab");
  EXPECT_EQ((*listed)[0].comment, "c");
  EXPECT_TRUE(parse_identities_answer(std::string("\x05", 1))->empty());
  EXPECT_TRUE(parse_identities_answer("")->empty());
  EXPECT_FALSE(parse_identities_answer(std::string("\x0c\0\0\0\2\0\0\0\0\0\0\0\0", 13)).ok());
  EXPECT_EQ(identities_answer({"ab", "c"}), std::string("\x0c\0\0\0\1\0\0\0\2ab\0\0\0\1c", 16));
  EXPECT_FALSE(is_certificate(std::string("\0\0\0\x20ssh-ed25519-cert-v01@openssh.com", 36)));
}

}  // namespace
}  // namespace velmora
