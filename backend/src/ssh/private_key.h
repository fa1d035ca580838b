#pragma once
// The private-key reader chain: PuTTY files go to the own .ppk reader, everything else to
// libssh's importer (always with a callback, so OpenSSL never prompts on a terminal). Ed25519
// keys in PKCS#8 are re-imported through openssh-key-v1, since libssh cannot sign with them.
//
// Thread-safety: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ssh/ssh_key.h"

namespace velmora {

struct KeyParseError {
  bool encrypted = false;  // the reader wanted a passphrase it was not given
  std::string text;        // one line in the reader's words
};

using KeyParse = std::variant<SshKeyPtr, KeyParseError>;

// `passphrase` absent: the first try, which never asks anyone.
KeyParse parse_private_key(std::string_view text, const std::optional<std::string>& passphrase);

// Whether a failed parse calls for a passphrase: the reader said so, or a PuTTY file has an
// "Encryption:" line (at column 0) whose value is not "none".
bool key_is_encrypted(std::string_view text, const KeyParseError& error);

// The cause shown under "Could not read key {path}", with advice for PuTTY files.
std::string describe_key_error(std::string_view text, const KeyParseError& error);

}  // namespace velmora
