#pragma once
// What every part of a connection's thread does with its libssh client session: the library's
// one-time setup, the options that keep libssh away from the user's own SSH files, the server
// key's fingerprint, and the session's last error as a text.
//
// Thread-safety: init_libssh_once on any thread; the others on the thread that owns the session
// (the connection thread).

#include <libssh/libssh.h>

#include <string>

#include "base/error.h"

namespace velmora {

void init_libssh_once();

// libssh's text for the session's last failure ("SSH error" when it has none).
std::string session_error(ssh_session session);

// Hands the connected socket `fd` to the session and turns off everything libssh would read on
// its own: ~/.ssh/config and both known_hosts files.
Status configure_session(ssh_session session, int fd);

// The server's host key in OpenSSH form ("SHA256:" and 43 Base64 characters).
Result<std::string> server_key_fingerprint(ssh_session session);

}  // namespace velmora
