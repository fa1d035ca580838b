// The pure parts of key and agent login: "~" expansion, the encrypted-key test of PuTTY files,
// the agent's identities answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ssh/agent_client.h"
#include "ssh/home_path.h"
#include "ssh/private_key.h"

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
