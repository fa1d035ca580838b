#include "ssh/libssh_session.h"

#include <mutex>

namespace velmora {
namespace {

// libssh needs a host name even when it is handed a connected socket. A literal keeps libssh
// from parsing "user@host" out of it and from matching anything against configuration.
constexpr const char* kNeutralHost = "peer";

}  // namespace

void init_libssh_once() {
  static std::once_flag once;
  std::call_once(once, [] { ssh_init(); });
}

std::string session_error(ssh_session session) {
  const char* text = ssh_get_error(session);
  return text != nullptr && *text != '\0' ? text : "SSH error";
}

Status configure_session(ssh_session session, int fd) {
  bool process_config = false;
  socket_t socket = fd;
  if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &process_config) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") < 0 ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") < 0 ||
      ssh_options_set(session, SSH_OPTIONS_HOST, kNeutralHost) < 0 ||
      ssh_options_set(session, SSH_OPTIONS_FD, &socket) < 0) {
    return Error(session_error(session));
  }
  return {};
}

Result<std::string> server_key_fingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return Error(session_error(session));
  unsigned char* hash = nullptr;
  size_t length = 0;
  int rc = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length);
  ssh_key_free(key);
  if (rc != 0) return Error("Could not hash the server's host key");
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return Error("Could not format the server's host key");
  std::string fingerprint = text;
  ssh_string_free_char(text);
  return fingerprint;
}

}  // namespace velmora
