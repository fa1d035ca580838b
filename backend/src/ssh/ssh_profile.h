#pragma once
// An SSH profile as the SSH layer reads it: one entry of the settings list "sshProfiles", read
// once where it leaves the settings (the host bridge) and passed inward as this record. Text keys
// count only as non-empty text; `port` is any JSON number; every other value reads as absent.
//
// Thread-safety: plain values and a pure function, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace velmora {

// The login kind, from the text of `auth` compared whole and exactly ("Password" is `other`).
enum class SshAuth {
  password,  // also when `auth` is absent: the password is obtained before any traffic
  key,
  agent,
  other,  // any other text: the password login with an empty password, nothing asked for
};

struct SshProfile {
  std::string id;
  std::optional<std::string> name;  // shown to the user (questions, statuses, a loop of jump hosts)
  std::string host;                 // as written: no change of case, no brackets
  std::int64_t port = 22;           // not yet checked against 1..65535
  std::string username;
  SshAuth auth = SshAuth::password;
  std::optional<std::string> key_path;        // without it the key login fails "No key file set"
  std::optional<std::string> agent_path;      // without it the agent of SSH_AUTH_SOCK
  std::optional<std::string> jump_id;         // without it a direct TCP connection
  std::optional<std::string> command_prefix;  // the user's own shell text, unquoted

  // "{host}:{port}": the key of the profile's known host and the end of its error texts.
  std::string host_port() const { return host + ":" + std::to_string(port); }
  bool operator==(const SshProfile&) const = default;
};

// Never fails: a missing member or one of the wrong type takes its default.
SshProfile read_ssh_profile(const Json& profile);

}  // namespace velmora
