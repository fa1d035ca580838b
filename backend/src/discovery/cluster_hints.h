#pragma once
// Advice added to a command-line tool's error text, and the test that such a text means the
// cluster login is missing or has expired.
//
// Thread-safety: pure functions, any thread.

#include <string>
#include <string_view>

namespace velmora {

// Whether the text, lower-cased, holds "unauthorized", "must be logged in" or "must obtain", or
// both "token" and "expired".
bool is_login_expired(std::string_view text);

// The text followed by at most one advice paragraph ("\n\n→ …"), the first matching one of:
// expired login, self-signed certificate, unreachable cluster API.
std::string add_cluster_hints(std::string_view text);

}  // namespace velmora
